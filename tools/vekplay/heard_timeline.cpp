// SPDX-License-Identifier: Apache-2.0
#include "heard_timeline.h"

#include <math.h>

namespace vekplay {

HeardTimeline::HeardTimeline(int bytes_per_second)
    : bytes_per_second_(bytes_per_second > 0 ? bytes_per_second : 1), buffers_(kBuffers)
{
}

// The buffer is stamped with the count of bytes handed before it, so its start is its place in the
// whole output stream.
void HeardTimeline::handed(size_t bytes, bool known, double pts, int serial)
{
    buffers_[next_] = Buffer{handed_, pts, known, serial};
    next_ = (next_ + 1) % kBuffers;
    if (count_ < kBuffers)
        ++count_;
    handed_ += bytes;
}

bool HeardTimeline::heard(double ahead_seconds, double *pts, int *serial) const
{
    if (count_ == 0)
        return false;
    const Buffer &last = buffers_[(next_ + kBuffers - 1) % kBuffers];
    // At 192000 bytes per second with 0.5 s queued, this lies 96000 bytes before the last buffer's
    // start. A negative result matches no buffer, so the answer is false.
    const double at = (double)last.start - ahead_seconds * bytes_per_second_;
    // The newest buffer that started at or before what is heard now.
    for (size_t i = 1; i <= count_; ++i) {
        const Buffer &buffer = buffers_[(next_ + kBuffers - i) % kBuffers];
        if ((double)buffer.start > at)
            continue;
        // Going on to an older buffer would stretch its time past its own end.
        if (!buffer.known)
            return false;
        *pts = buffer.pts + (at - (double)buffer.start) / bytes_per_second_;
        *serial = buffer.serial;
        return true;
    }
    return false;
}

}  // namespace vekplay
