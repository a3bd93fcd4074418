// The player core: opens the input, the audio output, the video output and
// its window, runs the demuxing thread and the two decoding threads, and
// runs the display loop on the calling thread (pictures against the audio
// clock, keys, progress lines, snapshots) until the end, a quit or an error.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "audio_clock.h"
#include "audio_pipe.h"
#include "audio_sink.h"
#include "frame_timing.h"
#include "media_source.h"
#include "options.h"
#include "packet_queue.h"
#include "png_snapshot.h"
#include "sync.h"
#include "veksdl/veksdl_timer.h"
#include "veksdl/veksdl_vout.h"
#include "video_pipe.h"
#include "window.h"
#include "xvfb.h"

namespace vekplay {

class Player {
public:
    explicit Player(const Options &options);
    ~Player();
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // Plays and returns the process's exit status: 0 after the end or a
    // quit, 1 after an error (one message on standard error).
    int run();
    // Async-signal-safe: stop as if q was pressed.
    static void request_quit();

private:
    bool setup(std::string *error);
    bool open_display(std::string *error);
    void teardown();
    bool loop(std::string *error);
    void handle_key(Key key);
    void display_step(uint64_t now);
    bool show(Picture *picture);
    void measure_at_sink(double pts);
    void resume_when_buffered();
    void report_progress(uint64_t now);
    void take_snapshot_when_due();
    bool failure(std::string *error);
    bool finished(uint64_t now);
    bool clock_now(uint64_t now, double *clock);
    void print_summary();

    static int demux_thread(void *self);
    int demux_loop();
    bool queues_full() const;
    void request_seek(double delta_seconds);
    void seek_l(double target);

    const Options &options_;
    MediaSource source_;
    PacketQueue audio_packets_;
    PacketQueue video_packets_;
    AudioClock clock_;
    std::atomic<int> serial_{0};
    std::unique_ptr<AudioPipe> audio_;
    std::unique_ptr<VideoPipe> video_;
    SDL_Vout *vout_ = nullptr;
    std::unique_ptr<Window> window_;
    Xvfb xvfb_;
    SinkChoice sink_;
    Thread demux_;

    std::atomic<bool> stop_demux_{false};
    std::atomic<int> eof_serial_{-1};
    Mutex seek_mutex_;
    bool seek_pending_ = false;  // under seek_mutex_
    double seek_target_ = 0.0;   // under seek_mutex_

    // Display loop state (calling thread).
    bool user_paused_ = false;
    float volume_ = 1.0f;
    int shown_serial_ = -1;
    uint64_t shown_ = 0;
    uint64_t dropped_ = 0;
    uint64_t display_failures_ = 0;
    uint64_t failures_in_a_row_ = 0;
    OffsetStats offsets_;
    OffsetStats second_offsets_;
    OffsetStats sink_offsets_;
    SDL_SpeedSampler display_speed_{};
    float display_fps_ = 0.0f;
    double position_ = 0.0;
    uint64_t next_progress_tick_ = 0;
    double last_clock_ = -1.0;
    uint64_t clock_moved_tick_ = 0;
    bool stalled_ = false;
    double next_snapshot_ = 0.0;
    int snapshots_taken_ = 0;
    SnapshotWriter snapshot_writer_;
    std::string ended_ = "end of media";
    int window_width_ = 0;
    int window_height_ = 0;
};

}  // namespace vekplay
