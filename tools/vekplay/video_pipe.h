/* SPDX-License-Identifier: Apache-2.0 */
// The video road of the player: a decoding thread that decodes the video
// stream and fills pictures of the video output from the frames, dropping
// frames that are already too late to be worth filling, and turning the
// frames of a rotated stream upright first.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "media_clock.h"
#include "media_source.h"
#include "packet_queue.h"
#include "picture_queue.h"
#include "rotator.h"
#include "stream_decoder.h"
#include "sync.h"
#include "veksdl/veksdl_timer.h"
#include "veksdl/veksdl_vout.h"

namespace vekplay {

// The picture format that keeps what frames of frame_format have: RV32 for
// RGB (and paletted) sources, the full-chroma I4AL for 4:4:4 ones (its 10
// bits hold 8-bit samples exactly) and for those with full chroma one way
// (4:2:2, 4:4:0, 4:1:1), I420 for the rest. *why says so for the
// user ("a 4:4:4 source keeps its full chroma").
Uint32 picture_format_for(int frame_format, const char **why);

class VideoPipe : private StreamDecoder {
public:
    struct Stats {
        uint64_t frames_decoded;
        uint64_t dropped_late;  // dropped before filling, already late
        uint64_t fill_failures;
        uint64_t decode_errors;
    };

    // current_serial is the player's seek serial: frames of an older one
    // are not worth a picture.
    VideoPipe(const MediaStream &stream, PacketQueue *packets, MediaClock *clock, SDL_Vout *vout,
              const std::atomic<int> *current_serial);
    ~VideoPipe();
    VideoPipe(const VideoPipe &) = delete;
    VideoPipe &operator=(const VideoPipe &) = delete;

    bool start(std::string *error);
    void stop();

    PictureQueue &pictures() { return pictures_; }
    // Every picture of `serial` has been queued.
    bool decoded_end(int serial) const { return end_serial_.load() == serial; }
    // Set when the stream cannot be decoded or pictures cannot be made.
    bool failed(std::string *why) const;
    Stats stats() const;
    // "I4AL: a 4:4:4 source keeps its full chroma", for the first picture
    // made; empty before it.
    std::string picture_format() const;
    // Frames decoded per second, over the last two seconds.
    int64_t decode_rate();

private:
    static int decode_thread(void *self);
    void on_frame(AVFrame *frame, int serial) override;
    void on_end(int serial) override;
    void on_serial(int serial) override;
    void on_undecodable() override;
    void queue_frame(AVFrame *frame, int serial);
    bool too_late(double pts, double duration, int serial) const;
    bool is_paced(bool timed, double pts, double duration);
    bool prepare_overlay(Picture *picture, const AVFrame *frame);
    void fail(const std::string &why);

    MediaStream stream_;
    MediaClock *clock_;
    SDL_Vout *vout_;
    const std::atomic<int> *current_serial_;
    PictureQueue pictures_;
    Thread thread_;
    std::atomic<bool> abort_{false};
    std::atomic<int> end_serial_{-1};
    double frame_duration_ = 0.04;
    double next_pts_ = 0.0;  // decoding thread only
    // Decoding thread: the length of the run of frames without a time just
    // decoded, and the time up to which the frames after it are paced.
    double untimed_run_ = 0.0;
    double paced_until_ = -1.0;

    mutable Mutex state_mutex_;
    bool failed_ = false;
    std::string failure_;
    std::string picture_format_;
    SDL_SpeedSampler2 decode_speed_{};

    std::unique_ptr<Rotator> rotator_;  // decoding thread only
    AVFrame *turned_ = nullptr;
    std::atomic<uint64_t> dropped_late_{0};
    std::atomic<uint64_t> fill_failures_{0};
};

}  // namespace vekplay
