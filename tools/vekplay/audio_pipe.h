/* SPDX-License-Identifier: Apache-2.0 */
// The audio road of the player: a decoding thread that decodes the audio
// stream and resamples it to S16 at a rate and channel count the output
// accepts, the PCM fifo, and the audio output (OpenSL ES) whose feeder thread
// pulls the PCM through our callback. The callback also sets the clock, to
// the media time of what is being heard. Sound that starts after the
// media's start (audio later than the pictures) is preceded by silence,
// however late it is, and so is a gap in the timestamps of up to
// kMaxGapSeconds (a damaged file), so the sound and the clock stay on the
// media's timeline; a larger jump later on reaches the clock when it is
// heard.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

extern "C" {
#include <libswresample/swresample.h>
}

#include "heard_timeline.h"
#include "media_clock.h"
#include "media_source.h"
#include "packet_queue.h"
#include "pcm_fifo.h"
#include "pcm_format.h"
#include "stream_decoder.h"
#include "sync.h"
#include "veksdl/veksdl_aout.h"

namespace vekplay {

class AudioPipe : private StreamDecoder {
public:
    struct Stats {
        uint64_t underruns;       // callback buffers that had to be padded with silence
        uint64_t callbacks;
        uint64_t decode_errors;
        uint64_t frames_decoded;
    };

    static constexpr double kMaxGapSeconds = 10.0;

    // The sound starts at media time start_seconds; sink_delay_seconds is
    // what the sink holds back beyond the output's queue.
    // ohaudio: the OHAudio output instead of the OpenSL ES one.
    AudioPipe(const MediaStream &stream, PacketQueue *packets, MediaClock *clock, double start_seconds,
              double sink_delay_seconds, bool ohaudio = false);
    ~AudioPipe();
    AudioPipe(const AudioPipe &) = delete;
    AudioPipe &operator=(const AudioPipe &) = delete;

    // Opens the output (paused) and starts the decoding thread.
    bool open(std::string *error);
    // Stops the decoding thread and closes the output.
    void close();

    // The output only: the player pauses the clock with it.
    void pause(bool on);
    bool paused() const { return paused_; }
    // Drops queued audio at a seek: serial starts with its first data, or
    // at the media's start when the seek went there. The player restarts
    // the clock.
    void flush(int serial, bool from_start);
    void set_volume(float volume);

    const PcmFormat &format() const { return format_; }
    double buffered_seconds() const { return fifo_.buffered_seconds(); }
    // The stream's end reached the speaker.
    bool finished(double clock_seconds) const;
    bool decoded_end() const { double end; return fifo_.drained(&end); }
    double latency_seconds() const { return SDL_AoutGetLatencySeconds(aout_); }
    bool failed() const { return failed_; }
    const char *output_name() const { return ohaudio_ ? "OHAudio" : "OpenSL ES"; }
    // The media time of the first sound handed to the output; false before.
    bool first_sound(double *media_seconds) const;
    Stats stats() const;

private:
    static int decode_thread(void *self);
    void on_serial(int serial) override;
    void on_frame(AVFrame *frame, int serial) override;
    void on_end(int serial) override;
    void on_undecodable() override;
    bool fill_gap(double pts, int serial);
    bool write(int serial, double pts, const uint8_t *data, int samples);
    bool configure_resampler(const AVFrame *frame);
    void fill(uint8_t *stream, int len);
    friend void audio_pull(void *userdata, Uint8 *stream, int len);

    MediaStream stream_;
    MediaClock *clock_;
    const double start_seconds_;
    const double sink_delay_seconds_;
    const bool ohaudio_;
    PcmFormat format_{};
    PcmFifo fifo_;
    SDL_Aout *aout_ = nullptr;
    Thread thread_;
    std::atomic<bool> abort_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> paused_{true};

    // Decoding thread only.
    SwrContext *swr_ = nullptr;
    AVChannelLayout swr_in_layout_{};
    int swr_in_rate_ = 0;
    int swr_in_format_ = -1;
    uint8_t *resampled_ = nullptr;
    int resampled_capacity_ = 0;  // in sample frames
    double next_pts_ = 0.0;     // of the next decoded frame, should it carry none
    bool written_end_known_ = false;
    double written_end_ = 0.0;  // media time just after the last PCM written
    bool leading_ = false;      // nothing but silence written since the media's start
    std::vector<uint8_t> silence_;

    std::atomic<bool> serial_from_start_{false};  // set by flush for the next serial

    // Feeder thread only.
    HeardTimeline timeline_{1};

    std::atomic<bool> first_sound_known_{false};
    double first_sound_ = 0.0;  // written once by the callback before the flag
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> callbacks_{0};
};

}  // namespace vekplay
