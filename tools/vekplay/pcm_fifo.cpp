// SPDX-License-Identifier: Apache-2.0
#include "pcm_fifo.h"

#include <string.h>

#include "veksdl/veksdl_timer.h"

namespace vekplay {

namespace {
// Bounds each wait in write(), which then looks again at abort, serial and room.
constexpr uint32_t kRoomWaitMillis = 20;
}

bool PcmFifo::init(size_t capacity, int bytes_per_second, int frame_bytes)
{
    if (!mutex_.valid() || !cond_.valid() || capacity == 0 || bytes_per_second <= 0 || frame_bytes <= 0)
        return false;
    // Rounded down to whole frames so that no frame straddles the ring's end: 1002 bytes with
    // 4-byte frames become 1000. A capacity below one frame leaves the ring empty, and init fails.
    ring_.assign(capacity - capacity % (size_t)frame_bytes, 0);
    marks_.assign(kMarks, Mark{0, 0.0});
    bytes_per_second_ = bytes_per_second;
    frame_bytes_ = frame_bytes;
    return !ring_.empty();
}

bool PcmFifo::write(int serial, double pts, const uint8_t *data, size_t bytes)
{
    bytes -= bytes % (size_t)frame_bytes_;
    bool marked = false;
    while (bytes > 0) {
        // The lock is taken anew on each pass, so the reader can get in between pieces. A flush
        // midway makes the next pass return false, and the rest of the chunk is dropped.
        Guard guard(mutex_);
        if (aborted_ || serial != serial_)
            return false;
        const size_t room = ring_.size() - used_l();
        // A full mark ring blocks a new chunk just as a full byte ring does; once the chunk has
        // its mark, only bytes matter.
        if (room == 0 || (!marked && mark_count_ == kMarks)) {
            cond_.wait_ms(mutex_, kRoomWaitMillis);
            continue;
        }
        if (!marked) {
            marks_[(mark_first_ + mark_count_) % kMarks] = Mark{written_, pts};
            ++mark_count_;
            marked = true;
        }
        size_t n = bytes < room ? bytes : room;
        n -= n % (size_t)frame_bytes_;
        const size_t at = (size_t)(written_ % ring_.size());
        // The copy may wrap: with a ring of 1000, written_ at 2900 and n of 200, at is 900, so 100
        // bytes go to the end and 100 to the front.
        const size_t first = n < ring_.size() - at ? n : ring_.size() - at;
        memcpy(ring_.data() + at, data, first);
        memcpy(ring_.data(), data + first, n - first);
        written_ += n;
        data += n;
        bytes -= n;
        cond_.broadcast();
    }
    return true;
}

void PcmFifo::mark_end(int serial)
{
    Guard guard(mutex_);
    // An end that arrives late from before a flush must not close the new serial.
    if (serial != serial_)
        return;
    ended_ = true;
    cond_.broadcast();
}

void PcmFifo::flush(int serial, double seconds)
{
    Guard guard(mutex_);
    flush_l(serial);
    position_known_ = true;
    position_ = seconds;
    data_end_ = seconds;
}

void PcmFifo::flush(int serial)
{
    Guard guard(mutex_);
    flush_l(serial);
    position_known_ = false;
}

void PcmFifo::flush_l(int serial)
{
    // The counters are never reset, only made equal, which empties the ring while mark starts stay
    // comparable with read_. aborted_ is left alone, so an abort outlasts a flush.
    read_ = written_;
    mark_first_ = 0;
    mark_count_ = 0;
    serial_ = serial;
    ended_ = false;
    cond_.broadcast();
}

void PcmFifo::abort()
{
    Guard guard(mutex_);
    aborted_ = true;
    cond_.broadcast();
}

PcmFifo::Read PcmFifo::read(uint8_t *dst, size_t bytes, uint32_t wait_ms)
{
    Guard guard(mutex_);
    // Wait for a whole buffer of data: a part now and silence for the rest
    // would be a gap in the sound.
    const uint64_t deadline = SDL_GetTickHR() + wait_ms;
    while (used_l() < bytes && !ended_ && !aborted_) {
        const uint64_t now = SDL_GetTickHR();
        if (now >= deadline)
            break;
        cond_.wait_ms(mutex_, (uint32_t)(deadline - now));
    }

    // The position is taken before copy_out_l() moves it on, since the result describes the first
    // byte handed out.
    sync_position_l();
    Read result{};
    result.serial = serial_;
    result.position_known = position_known_;
    result.position = position_;

    size_t n = used_l() < bytes ? used_l() : bytes;
    n -= n % (size_t)frame_bytes_;
    copy_out_l(dst, n);
    memset(dst + n, 0, bytes - n);
    result.data_bytes = n;
    result.underrun = n < bytes && !ended_;
    result.ended = ended_ && used_l() == 0;

    // Silence moves the position on as well: what follows it plays later.
    if (position_known_)
        position_ += (double)(bytes - n) / bytes_per_second_;
    if (n > 0)
        cond_.broadcast();
    return result;
}

double PcmFifo::buffered_seconds() const
{
    Guard guard(mutex_);
    return (double)used_l() / bytes_per_second_;
}

bool PcmFifo::drained(double *end_position) const
{
    Guard guard(mutex_);
    if (!ended_ || used_l() != 0)
        return false;
    *end_position = data_end_;
    return true;
}

void PcmFifo::copy_out_l(uint8_t *dst, size_t bytes)
{
    if (bytes == 0)
        return;
    const size_t at = (size_t)(read_ % ring_.size());
    const size_t first = bytes < ring_.size() - at ? bytes : ring_.size() - at;
    memcpy(dst, ring_.data() + at, first);
    memcpy(dst + first, ring_.data(), bytes - first);
    read_ += bytes;
    // This step carries the position on by the bytes' duration; where a mark covers read_,
    // sync_position_l() below replaces the sum with the exact time, so rounding errors don't pile
    // up.
    position_ += (double)bytes / bytes_per_second_;
    // The front mark is the one that covers read_; older ones are spent, and
    // once the ring is empty so are all.
    while (mark_count_ > 1 && marks_[(mark_first_ + 1) % kMarks].start <= read_) {
        mark_first_ = (mark_first_ + 1) % kMarks;
        --mark_count_;
    }
    sync_position_l();
    // With the last mark gone, the next sync leaves position_ alone, so the silence that read()
    // adds is kept until new data brings its own mark.
    if (used_l() == 0)
        mark_count_ = 0;
    // Recorded before read() adds any silence, so drained() reports the end of the real sound.
    data_end_ = position_;
}

// A mark at or before read_ gives the exact media time of read_.
void PcmFifo::sync_position_l()
{
    if (mark_count_ == 0)
        return;
    const Mark &mark = marks_[mark_first_];
    if (mark.start > read_)
        return;
    // For example, with a mark at byte 1000 and pts 2.0, read_ at 89200 and 176400 bytes per
    // second, 88200 bytes are 0.5 s and the position is 2.5.
    position_ = mark.pts + (double)(read_ - mark.start) / bytes_per_second_;
    position_known_ = true;
}

}  // namespace vekplay
