/* SPDX-License-Identifier: Apache-2.0 */
// Pictures between the video decoding thread, which fills them from decoded
// frames, and the display loop, which shows or drops them. Each slot keeps
// its picture (overlay) from frame to frame while size and format stay.
#pragma once

#include <stdint.h>

#include "sync.h"
#include "veksdl/veksdl_vout.h"

namespace vekplay {

struct Picture {
    SDL_VoutOverlay *overlay = nullptr;
    int width = 0;
    int height = 0;
    int frame_format = -1;
    double pts = 0.0;  // a guess, following the picture before, when not timed
    bool timed = true;  // the frame had a timestamp
    bool paced = false;  // late, it goes up a frame after the one before instead of being dropped
    double duration = 0.0;
    int serial = 0;
};

class PictureQueue {
public:
    static constexpr int kSlots = 3;

    PictureQueue() = default;
    ~PictureQueue();
    PictureQueue(const PictureQueue &) = delete;
    PictureQueue &operator=(const PictureQueue &) = delete;

    bool valid() const { return mutex_.valid() && cond_.valid(); }

    // Decoding thread: a free slot to fill, waiting up to ms; null when none
    // came free or the queue was aborted.
    Picture *writable(uint32_t ms);
    // Decoding thread: the slot from writable() is filled.
    void push();

    // Display thread: the oldest picture (or the one after it), null if none.
    Picture *peek();
    Picture *peek_next();
    void pop();
    // Display thread: waits up to ms for a picture.
    bool wait_readable(uint32_t ms);
    int size() const;

    void abort();
    // After both threads have stopped.
    void free_overlays();

private:
    Mutex mutex_;
    Cond cond_;
    Picture slots_[kSlots];
    int read_index_ = 0;
    int write_index_ = 0;
    int size_ = 0;
    bool aborted_ = false;
};

}  // namespace vekplay
