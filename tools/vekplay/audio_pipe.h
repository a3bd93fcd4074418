// The audio road of the player: a decoding thread that decodes the audio
// stream and resamples it to S16 at a rate and channel count the output
// accepts, the PCM fifo, and the audio output (OpenSL ES) whose feeder thread
// pulls the PCM through our callback. The callback also sets the clock.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>

extern "C" {
#include <libswresample/swresample.h>
}

#include "audio_clock.h"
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

    AudioPipe(const MediaStream &stream, PacketQueue *packets, AudioClock *clock);
    ~AudioPipe();
    AudioPipe(const AudioPipe &) = delete;
    AudioPipe &operator=(const AudioPipe &) = delete;

    // Opens the output (paused) and starts the decoding thread.
    bool open(std::string *error);
    // Stops the decoding thread and closes the output.
    void close();

    void pause(bool on);
    bool paused() const { return paused_; }
    // Drops queued audio at a seek: serial starts at media time seconds.
    void flush(int serial, double seconds);
    void set_volume(float volume);

    const PcmFormat &format() const { return format_; }
    double buffered_seconds() const { return fifo_.buffered_seconds(); }
    // The stream's end reached the speaker.
    bool finished(double clock_seconds) const;
    bool decoded_end() const { double end; return fifo_.drained(&end); }
    double latency_seconds() const { return SDL_AoutGetLatencySeconds(aout_); }
    // Wall-clock seconds the output has been playing.
    double played_seconds() const;
    bool failed() const { return failed_; }
    // The media time of the first sound handed to the output; false before.
    bool first_sound(double *media_seconds) const;
    Stats stats() const;

private:
    static int decode_thread(void *self);
    void on_serial(int serial) override;
    void on_frame(AVFrame *frame, int serial) override;
    void on_end(int serial) override;
    void on_undecodable() override;
    bool push_frame(AVFrame *frame, int serial);
    bool configure_resampler(const AVFrame *frame);
    void fill(uint8_t *stream, int len);
    friend void audio_pull(void *userdata, Uint8 *stream, int len);

    MediaStream stream_;
    AudioClock *clock_;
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
    double next_pts_ = 0.0;

    std::atomic<bool> first_sound_known_{false};
    double first_sound_ = 0.0;  // written once by the callback before the flag
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> callbacks_{0};

    // Played time, on the controlling thread.
    uint64_t play_started_tick_ = 0;
    uint64_t played_millis_ = 0;
};

}  // namespace vekplay
