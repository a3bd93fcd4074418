/* SPDX-License-Identifier: Apache-2.0 */
// Which media time is being heard: the pull callback notes the media time of
// each buffer it hands to the audio output, and asks, given how much sound
// is queued ahead of the listener, which buffer plays now. A jump in the
// timestamps thus reaches the clock when the buffer that carries it is
// heard, not when it is handed over.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace vekplay {

class HeardTimeline {
public:
    // bytes_per_second of the PCM handed out.
    explicit HeardTimeline(int bytes_per_second);

    // A buffer of `bytes` went to the output; known false: its media time is
    // not known (before the first data of a serial).
    void handed(size_t bytes, bool known, double pts, int serial);
    // The media time heard while `ahead_seconds` of sound lies between the
    // listener and the start of the buffer handed last; false when no known
    // buffer plays yet.
    bool heard(double ahead_seconds, double *pts, int *serial) const;

private:
    struct Buffer {
        uint64_t start;  // bytes handed before it
        double pts;
        bool known;
        int serial;
    };
    // More than the output ever queues (255 buffers) and the sink holds.
    static constexpr size_t kBuffers = 512;

    int bytes_per_second_;
    std::vector<Buffer> buffers_;
    size_t next_ = 0;    // where the next buffer goes
    size_t count_ = 0;
    uint64_t handed_ = 0;
};

}  // namespace vekplay
