// SPDX-License-Identifier: Apache-2.0
#include "media_clock.h"

namespace vekplay {

void MediaClock::update(double media_seconds, uint64_t tick_ms, int serial)
{
    Guard guard(mutex_);
    known_ = true;
    value_ = media_seconds;
    tick_ = tick_ms;
    serial_ = serial;
}

void MediaClock::restart(int serial)
{
    Guard guard(mutex_);
    known_ = false;
    serial_ = serial;
}

void MediaClock::pause(uint64_t tick_ms)
{
    Guard guard(mutex_);
    if (paused_)
        return;
    // The value is brought up to now while paused_ is still false, as read_l() stops counting
    // after that: 10.0 s set at tick 1000 and paused at 1030 freezes at 10.03.
    value_ = read_l(tick_ms);
    tick_ = tick_ms;
    paused_ = true;
}

void MediaClock::resume(uint64_t tick_ms)
{
    Guard guard(mutex_);
    // Without this, the time spent paused would count as played.
    tick_ = tick_ms;
    paused_ = false;
}

bool MediaClock::read(uint64_t tick_ms, double *media_seconds, int *serial) const
{
    Guard guard(mutex_);
    *serial = serial_;
    *media_seconds = read_l(tick_ms);
    return known_;
}

double MediaClock::read_l(uint64_t tick_ms) const
{
    // An earlier tick would wrap the unsigned subtraction below into a huge step.
    if (paused_ || tick_ms <= tick_)
        return value_;
    uint64_t ahead = tick_ms - tick_;
    if (ahead > max_extrapolation_ms_)
        ahead = max_extrapolation_ms_;
    return value_ + (double)ahead / 1000.0;
}

}  // namespace vekplay
