/* SPDX-License-Identifier: Apache-2.0 */
// The master clock: the media time playing now. With sound, the audio
// output's pull callback sets it each time it runs (the media time of what
// is being heard), and readers on other threads extrapolate with the tick, a
// little at most, since the callback runs every 10 ms while playing. Without
// sound it is the system clock: set once at the first picture, it runs with
// the tick for as long as it is not paused.
#pragma once

#include <stdint.h>

#include "sync.h"

namespace vekplay {

class MediaClock {
public:
    // How far a reading of the audio clock may run ahead of the last update.
    static constexpr uint64_t kMaxExtrapolationMillis = 50;
    // The system clock runs on without updates.
    static constexpr uint64_t kUnbounded = UINT64_MAX;

    explicit MediaClock(uint64_t max_extrapolation_ms = kMaxExtrapolationMillis)
        : max_extrapolation_ms_(max_extrapolation_ms)
    {
    }

    bool valid() const { return mutex_.valid(); }

    // `media_seconds` plays at tick `tick_ms`, for `serial`.
    void update(double media_seconds, uint64_t tick_ms, int serial);
    // A seek: nothing is known of `serial` until the first update.
    void restart(int serial);
    void pause(uint64_t tick_ms);
    void resume(uint64_t tick_ms);

    // The media time playing at tick_ms, or false when the clock has no
    // time yet. *serial receives the serial the time belongs to.
    bool read(uint64_t tick_ms, double *media_seconds, int *serial) const;

private:
    double read_l(uint64_t tick_ms) const;

    const uint64_t max_extrapolation_ms_;
    Mutex mutex_;
    bool known_ = false;
    bool paused_ = true;
    double value_ = 0.0;
    uint64_t tick_ = 0;
    int serial_ = 0;
};

}  // namespace vekplay
