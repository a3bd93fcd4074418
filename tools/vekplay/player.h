/* SPDX-License-Identifier: Apache-2.0 */
// The player core: opens the input, the audio output and the video output
// on the host's window (each only when the input has that kind of stream),
// runs the demuxing thread and the decoding threads, and runs the display
// loop on the calling thread (pictures against the master clock, keys,
// progress lines, snapshots) until the end, a quit or an error. It knows the
// library's interface and the Host it is given, nothing of the platform.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "audio_pipe.h"
#include "frame_timing.h"
#include "host.h"
#include "media_clock.h"
#include "media_source.h"
#include "options.h"
#include "packet_queue.h"
#include "png_snapshot.h"
#include "sync.h"
#include "veksdl/veksdl_timer.h"
#include "veksdl/veksdl_vout.h"
#include "video_pipe.h"

namespace vekplay {

// What the progress lines and the summary report (display loop).
struct PlaybackStats {
    uint64_t shown = 0;
    uint64_t dropped = 0;  // by the display loop; the video pipe counts its own
    uint64_t display_failures = 0;
    OffsetStats offsets;         // every picture shown against a running clock
    OffsetStats second_offsets;  // those since the last progress line
    OffsetStats sink_offsets;    // against the sound the sink received
    float display_fps = 0.0f;
    double position = 0.0;       // media time of the last picture or clock reading
};

// Whether the playing should end now, and why.
// Again: the media ended, and the seek back to its start failed. Paused: a
// headless run that started paused shows its first picture.
enum class Ending { None, Media, Again, Duration, Paused };

class Player {
public:
    Player(const Options &options, Host *host);
    ~Player();
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // Plays and returns the process's exit status: 0 after the end or a
    // quit, 1 after an error (one message on standard error), 128 + the
    // signal after an interrupt (130 for SIGINT, 143 for SIGTERM).
    int run();
    // Async-signal-safe: stop as if q was pressed, but as interrupted by sig.
    static void request_quit(int sig);

private:
    bool setup(std::string *error);
    bool open_pipes(std::string *error);
    bool open_display(std::string *error);
    bool start_snapshots(std::string *error);
    void print_streams() const;
    void show_still();
    void teardown();
    bool loop(std::string *error);
    bool end_now(Ending ending);
    void handle_key(Key key);
    void toggle_pause();
    void change_volume(float step);
    void apply_volume();
    void show_step(Picture *picture, int serial, uint64_t now);
    void set_playing(bool on);
    void display_step(uint64_t now);
    void show_untimed(Picture *picture, int serial, uint64_t now);
    void show_when_due(Picture *picture, int serial, double clock);
    void show_untimed_when_due(Picture *picture, int serial, uint64_t now);
    bool paced_and_late(const Picture *picture, int serial, uint64_t now, double *clock);
    bool show(Picture *picture);
    void measure_at_sink(double pts);
    void resume_when_buffered();
    void report_progress(uint64_t now);
    void take_snapshot_when_due();
    void take_snapshot();
    bool failure(std::string *error);
    void watch_clock(uint64_t now);
    Ending finished(uint64_t now) const;
    bool media_ended(int serial, bool timed, double clock) const;
    bool play_again();
    bool clock_now(uint64_t now, double *clock) const;
    double played_seconds() const;
    double media_time(double timestamp) const;
    void print_summary() const;
    void print_summary_streams() const;
    void print_summary_counts() const;

    static int demux_thread(void *self);
    int demux_loop();
    bool queues_full() const;
    void queue_packet(AVPacket *packet);
    void queue_still();
    void request_seek(double delta_seconds);
    void request_seek_to(double target, bool forward, double from = 0.0);
    void seek_l(double target, bool forward, double from);
    void start_serial_l(bool at_start);
    void end_input();

    const Options &options_;
    Host *host_;
    MediaSource source_;
    PacketQueue audio_packets_;
    PacketQueue video_packets_;
    std::unique_ptr<MediaClock> clock_;
    std::atomic<int> serial_{0};
    std::unique_ptr<AudioPipe> audio_;
    std::unique_ptr<VideoPipe> video_;
    SDL_Vout *vout_ = nullptr;
    bool window_open_ = false;
    std::string sound_ = "none";
    Thread demux_;

    std::atomic<bool> stop_demux_{false};
    std::atomic<int> eof_serial_{-1};
    std::atomic<int> first_read_error_{0};  // reading failed before any packet came
    bool packet_read_ = false;              // demuxing thread
    std::atomic<int> failed_seek_serial_{-1};  // the serial a seek could not leave
    Mutex seek_mutex_;
    struct SeekRequest {
        bool pending = false;
        double target = 0.0;
        bool forward = false;
        double from = 0.0;  // forward: where the playing was
    } seek_;                        // under seek_mutex_
    bool landing_unknown_ = false;  // demuxing thread: where the last seek landed is still to tell

    // Display loop state (calling thread).
    bool user_paused_ = false;
    bool playing_ = false;
    uint64_t playing_since_ = 0;
    uint64_t played_millis_ = 0;
    int loops_played_ = 0;
    int again_serial_ = -1;  // the serial that ended before the last loop
    float volume_ = 1.0f;
    bool muted_ = false;
    bool step_frame_ = false;  // s was pressed: one picture forward
    int shown_serial_ = -1;
    bool last_shown_timed_ = true;
    uint64_t untimed_due_tick_ = 0;  // when a picture without a time of its own goes up
    uint64_t failures_in_a_row_ = 0;
    PlaybackStats stats_;
    SDL_SpeedSampler display_speed_{};
    uint64_t next_progress_tick_ = 0;
    // The sound stopped when the playing clock stands still.
    struct ClockWatch {
        double last = -1.0;
        uint64_t moved_tick = 0;
        bool stalled = false;
    } clock_watch_;
    double snapshot_interval_ = 0.0;
    double next_snapshot_ = 0.0;
    int snapshots_taken_ = 0;
    SnapshotWriter snapshot_writer_;
    std::string ended_ = "end of media";
    int interrupted_by_ = 0;  // the signal that ended the playing
};

}  // namespace vekplay
