// SPDX-License-Identifier: Apache-2.0
#include "audio_pipe.h"

#include <math.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "veksdl/ohos/veksdl_aout_ohos_ohaudio.h"
#include "veksdl/ohos/veksdl_aout_ohos_opensles.h"
#include "veksdl/veksdl_timer.h"

namespace vekplay {

namespace {

constexpr double kFifoSeconds = 0.5;
// How long the pull callback waits for decoded PCM before it pads with silence.
constexpr uint32_t kUnderrunWaitMillis = 20;

}  // namespace

// The audio output's pull callback, on its feeder thread.
void audio_pull(void *userdata, Uint8 *stream, int len)
{
    static_cast<AudioPipe *>(userdata)->fill(stream, len);
}

// Keeps its own copy of the stream description but only a pointer to the clock, which it never
// frees, so the clock must outlive the pipe.
AudioPipe::AudioPipe(const MediaStream &stream, PacketQueue *packets, MediaClock *clock, double start_seconds,
                     double sink_delay_seconds, bool ohaudio)
    : StreamDecoder(stream.codec, packets),
      stream_(stream),
      clock_(clock),
      start_seconds_(start_seconds),
      sink_delay_seconds_(sink_delay_seconds),
      ohaudio_(ohaudio)
{
}

AudioPipe::~AudioPipe()
{
    // Joins the decoding thread and closes the output first, since the decoding thread uses the
    // resampler and the buffer freed below.
    close();
    swr_free(&swr_);
    av_channel_layout_uninit(&swr_in_layout_);
    av_freep(&resampled_);
}

bool AudioPipe::open(std::string *error)
{
    const AVCodecContext *codec = stream_.codec;
    if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0) {
        *error = "the audio stream gives no sample rate or channel count";
        return false;
    }
    format_ = output_format_for(codec->sample_rate, codec->ch_layout.nb_channels);
    // Half a second of PCM: at 48000 Hz stereo S16 that is 192000 bytes per second, so 96000
    // bytes.
    const size_t fifo_bytes = (size_t)(format_.bytes_per_second() * kFifoSeconds);
    if (!fifo_.init(fifo_bytes, format_.bytes_per_second(), format_.frame_bytes())) {
        *error = "out of memory for the audio buffer";
        return false;
    }
    // The timeline, the fifo and the written end are all set before the output and the thread
    // exist, so neither can meet them half prepared. Treating start_seconds_ as the end of what is
    // written lets fill_gap put silence before a first frame that comes later.
    timeline_ = HeardTimeline(format_.bytes_per_second());
    fifo_.flush(0, start_seconds_);
    next_pts_ = start_seconds_;
    written_end_known_ = true;
    written_end_ = start_seconds_;
    leading_ = true;

    aout_ = ohaudio_ ? SDL_AoutOhos_CreateForOHAudio() : SDL_AoutOhos_CreateForOpenSLES();
    if (!aout_) {
        *error = std::string("cannot create the audio output (") + output_name() + ")";
        return false;
    }
    SDL_AudioSpec desired{};
    desired.freq = format_.rate;
    desired.format = AUDIO_S16SYS;
    desired.channels = (Uint8)format_.channels;
    // One hundredth of a second per buffer, so 480 sample frames at 48000 Hz.
    desired.samples = (Uint16)(format_.rate / 100);
    desired.callback = audio_pull;
    desired.userdata = this;
    SDL_CalculateAudioSpec(&desired);
    SDL_AudioSpec obtained{};
    if (SDL_AoutOpenAudio(aout_, &desired, &obtained) < 0) {
        *error = "cannot open the audio output at " + std::to_string(format_.rate) + " Hz with " +
                 std::to_string(format_.channels) + " channel(s)";
        SDL_AoutFreeP(&aout_);
        return false;
    }
    if (!thread_.start(decode_thread, this, "vekplay_adec")) {
        *error = "cannot start the audio decoding thread";
        close();
        return false;
    }
    return true;
}

void AudioPipe::close()
{
    // The flag and the fifo's abort come before the join, so that a decoding thread waiting on a
    // full fifo can leave. A second call stops at the null aout_, which makes the destructor's
    // call harmless after an explicit close.
    abort_ = true;
    fifo_.abort();
    thread_.join();
    if (!aout_)
        return;
    paused_ = true;
    // Waits for the feeder thread, which returns from our callback at once
    // now that the fifo is aborted.
    SDL_AoutCloseAudio(aout_);
    SDL_AoutFreeP(&aout_);
}

void AudioPipe::pause(bool on)
{
    if (!aout_ || on == paused_)
        return;
    SDL_AoutPauseAudio(aout_, on ? 1 : 0);
    paused_ = on;
}

void AudioPipe::flush(int serial, bool from_start)
{
    // Stored before anything is flushed, since the decoding thread reads it in on_serial. The fifo
    // is emptied before the output, or the callback could refill the flushed output with PCM from
    // before the seek.
    serial_from_start_ = from_start;
    fifo_.flush(serial);
    SDL_AoutFlushAudio(aout_);
}

void AudioPipe::set_volume(float volume)
{
    SDL_AoutSetStereoVolume(aout_, volume, volume);
}

bool AudioPipe::finished(double clock_seconds) const
{
    double end = 0.0;
    // An empty fifo is not enough, as the output may still be playing what it took. The clock must
    // also have reached the end time that the fifo reports.
    return fifo_.drained(&end) && clock_seconds >= end;
}

bool AudioPipe::first_sound(double *media_seconds) const
{
    // The acquire pairs with the release store in fill: a reader that sees the flag also sees
    // first_sound_, which is a plain double.
    if (!first_sound_known_.load(std::memory_order_acquire))
        return false;
    *media_seconds = first_sound_;
    return true;
}

AudioPipe::Stats AudioPipe::stats() const
{
    // Each counter is loaded by itself, so the four values need not belong to the same instant.
    return Stats{underruns_.load(), callbacks_.load(), decode_errors(), frames_decoded()};
}

// The feeder thread asks for one buffer: hand out what is decoded, and set
// the clock to what is heard now: the buffer that started playing as much
// sound ago as the output queues before this one and the sink holds back.
void AudioPipe::fill(uint8_t *stream, int len)
{
    callbacks_.fetch_add(1, std::memory_order_relaxed);
    const PcmFifo::Read got = fifo_.read(stream, (size_t)len, kUnderrunWaitMillis);
    if (got.underrun && !abort_)
        underruns_.fetch_add(1, std::memory_order_relaxed);
    // Buffers of pure silence do not count. The value is written once, before the flag, and never
    // again, so readers need no lock.
    if (got.data_bytes > 0 && !first_sound_known_.load(std::memory_order_relaxed)) {
        first_sound_ = got.position;
        first_sound_known_.store(true, std::memory_order_release);
    }
    // The whole len is counted, padding included, because silence takes up playing time in the
    // output just as data does.
    timeline_.handed((size_t)len, got.position_known, got.position, got.serial);
    double heard = 0.0;
    int serial = 0;
    if (timeline_.heard(SDL_AoutGetLatencySeconds(aout_) + sink_delay_seconds_, &heard, &serial))
        clock_->update(heard, SDL_GetTickHR(), serial);
}

int AudioPipe::decode_thread(void *self)
{
    AudioPipe *pipe = static_cast<AudioPipe *>(self);
    return pipe->decode_loop(pipe->abort_);
}

void AudioPipe::on_serial(int)
{
    // Drops the samples held from the old serial, which would otherwise come out ahead of the new
    // one. The next frame builds a new resampler.
    swr_free(&swr_);
    // After a seek the sound starts where its first data is, unless the
    // seek went back to the start.
    written_end_known_ = leading_ = serial_from_start_.load();
    written_end_ = start_seconds_;
}

void AudioPipe::on_end(int serial)
{
    // swr_ is null when no frame of this serial reached the resampler, and then there is no tail.
    // The tail has to be written before mark_end, which closes the serial in the fifo.
    if (swr_) {
        // What the resampler still holds belongs at the very end.
        const int n = swr_convert(swr_, &resampled_, resampled_capacity_, nullptr, 0);
        if (n > 0)
            write(serial, written_end_, resampled_, n);
    }
    fifo_.mark_end(serial);
}

void AudioPipe::on_undecodable()
{
    failed_ = true;
}

bool AudioPipe::configure_resampler(const AVFrame *frame)
{
    AVChannelLayout in_layout{};
    // A frame may give only a channel count or an invalid layout. The default layout for that
    // count stands in, as the resampler needs a definite one.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame->ch_layout) == 0)
        av_channel_layout_default(&in_layout, frame->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&in_layout, &frame->ch_layout);
    // The usual case: the input is unchanged and the resampler stays, along with the samples it
    // holds. Rebuilding it for each frame would lose them.
    if (swr_ && swr_in_rate_ == frame->sample_rate && swr_in_format_ == frame->format &&
        av_channel_layout_compare(&swr_in_layout_, &in_layout) == 0) {
        av_channel_layout_uninit(&in_layout);
        return true;
    }
    swr_free(&swr_);
    AVChannelLayout out_layout{};
    av_channel_layout_default(&out_layout, format_.channels);
    int ret = swr_alloc_set_opts2(&swr_, &out_layout, AV_SAMPLE_FMT_S16, format_.rate, &in_layout,
                                  (AVSampleFormat)frame->format, frame->sample_rate, 0, nullptr);
    if (ret >= 0)
        ret = swr_init(swr_);
    av_channel_layout_uninit(&out_layout);
    av_channel_layout_uninit(&swr_in_layout_);
    // A plain struct copy that hands the layout over to the member, so in_layout is not
    // uninitialised here. It is kept on failure too, and the null swr_ makes the next frame try
    // again.
    swr_in_layout_ = in_layout;
    if (ret < 0) {
        swr_free(&swr_);
        return false;
    }
    swr_in_rate_ = frame->sample_rate;
    swr_in_format_ = frame->format;
    return true;
}

// Resamples one decoded frame into the fifo, stamped with its media time.
void AudioPipe::on_frame(AVFrame *frame, int serial)
{
    if (frame->sample_rate <= 0 || frame->nb_samples <= 0 || !configure_resampler(frame))
        return;
    double pts = next_pts_;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        pts = (double)frame->best_effort_timestamp * stream_.time_base();
    // Samples still inside the resampler come out before this frame's.
    const double held = (double)swr_get_delay(swr_, frame->sample_rate) / frame->sample_rate;
    // Serves as the time of a following frame without a timestamp: 1024 samples at 48000 Hz move
    // it on by about 0.0213 s.
    next_pts_ = pts + (double)frame->nb_samples / frame->sample_rate;

    // An upper bound that includes the samples held inside, so the conversion is not cut short.
    // The buffer only grows, and a failed allocation sets the capacity to 0 so that the next frame
    // allocates again.
    const int wanted = swr_get_out_samples(swr_, frame->nb_samples);
    if (wanted > resampled_capacity_) {
        av_freep(&resampled_);
        if (av_samples_alloc(&resampled_, nullptr, format_.channels, wanted, AV_SAMPLE_FMT_S16, 0) < 0) {
            resampled_capacity_ = 0;
            return;
        }
        resampled_capacity_ = wanted;
    }
    const int n = swr_convert(swr_, &resampled_, resampled_capacity_, (const uint8_t **)frame->extended_data,
                              frame->nb_samples);
    // The first sample out is older than this frame by what was held: with pts 2.000 and 441
    // samples held at 44100 Hz, the output is stamped 1.990. When nothing comes out, leading_
    // stays set for the next frame.
    if (n > 0 && fill_gap(pts - held, serial)) {
        write(serial, pts - held, resampled_, n);
        leading_ = false;
    }
}

bool AudioPipe::write(int serial, double pts, const uint8_t *data, int samples)
{
    written_end_known_ = true;
    written_end_ = pts + (double)samples / format_.rate;
    return fifo_.write(serial, pts, data, (size_t)samples * format_.frame_bytes());
}

// Silence from the end of what was written up to pts, when the gap is one
// to play through.
bool AudioPipe::fill_gap(double pts, int serial)
{
    constexpr double kMinGapSeconds = 0.020;
    const double gap = pts - written_end_;
    // Overlaps and gaps under 20 ms pass without silence, as does a jump beyond kMaxGapSeconds
    // once sound has been written. With an unknown end, as after a seek into the middle, there is
    // nothing to measure from.
    if (!written_end_known_ || gap < kMinGapSeconds || (gap > kMaxGapSeconds && !leading_))
        return true;
    int samples = (int)lround(gap * format_.rate);
    const int chunk = format_.rate / 10;
    if (silence_.empty())
        silence_.assign((size_t)chunk * format_.frame_bytes(), 0);
    // Each write moves written_end_ on, so the chunks follow one another. A gap of 0.25 s at 48000
    // Hz is 12000 samples, written as 4800, 4800 and 2400.
    while (samples > 0) {
        const int n = samples < chunk ? samples : chunk;
        if (!write(serial, written_end_, silence_.data(), n))
            return false;
        samples -= n;
    }
    return true;
}

}  // namespace vekplay
