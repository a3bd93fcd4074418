// SPDX-License-Identifier: Apache-2.0
#include "picture_queue.h"

namespace vekplay {

PictureQueue::~PictureQueue()
{
    free_overlays();
}

// The slot is not claimed here: until push() moves write_index_, another call returns the same
// one. The caller fills it outside the lock, which works because the display side sees only slots
// counted in size_.
Picture *PictureQueue::writable(uint32_t ms)
{
    Guard guard(mutex_);
    if (size_ == kSlots && !aborted_)
        cond_.wait_ms(mutex_, ms);
    if (aborted_ || size_ == kSlots)
        return nullptr;
    return &slots_[write_index_];
}

void PictureQueue::push()
{
    Guard guard(mutex_);
    write_index_ = (write_index_ + 1) % kSlots;
    // Nothing checks for a full queue here, so each push() must follow a writable() that returned
    // a slot.
    ++size_;
    cond_.broadcast();
}

Picture *PictureQueue::peek()
{
    Guard guard(mutex_);
    return size_ > 0 ? &slots_[read_index_] : nullptr;
}

Picture *PictureQueue::peek_next()
{
    Guard guard(mutex_);
    return size_ > 1 ? &slots_[(read_index_ + 1) % kSlots] : nullptr;
}

// The slot keeps its overlay for reuse, but the decoding thread may now overwrite it, so pointers
// from peek() must be finished with first.
void PictureQueue::pop()
{
    Guard guard(mutex_);
    if (size_ == 0)
        return;
    read_index_ = (read_index_ + 1) % kSlots;
    --size_;
    cond_.broadcast();
}

bool PictureQueue::wait_readable(uint32_t ms)
{
    Guard guard(mutex_);
    if (size_ == 0 && !aborted_)
        cond_.wait_ms(mutex_, ms);
    return size_ > 0;
}

int PictureQueue::size() const
{
    Guard guard(mutex_);
    return size_;
}

void PictureQueue::abort()
{
    Guard guard(mutex_);
    aborted_ = true;
    cond_.broadcast();
}

void PictureQueue::free_overlays()
{
    for (Picture &picture : slots_) {
        SDL_VoutFreeYUVOverlay(picture.overlay);
        picture = Picture{};
    }
    size_ = 0;
}

}  // namespace vekplay
