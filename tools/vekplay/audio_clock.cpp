/*
 * Keeps one media time together with the tick it was taken at, and reads it forward from there
 * under a mutex. An update makes the time known, a restart makes it unknown again, and a pause
 * freezes it until resume sets a new starting tick.
 */
#include "audio_clock.h"

namespace vekplay {

void AudioClock::update(double media_seconds, uint64_t tick_ms, int serial)
{
    Guard guard(mutex_);
    known_ = true;
    value_ = media_seconds;
    tick_ = tick_ms;
    serial_ = serial;
}

void AudioClock::restart(double media_seconds, int serial)
{
    Guard guard(mutex_);
    known_ = false;
    value_ = media_seconds;
    serial_ = serial;
}

void AudioClock::pause(uint64_t tick_ms)
{
    Guard guard(mutex_);
    if (paused_)
        return;
    // Must run before paused_ is set, because read_l stops extrapolating once it is.
    value_ = read_l(tick_ms);
    tick_ = tick_ms;
    paused_ = true;
}

void AudioClock::resume(uint64_t tick_ms)
{
    Guard guard(mutex_);
    tick_ = tick_ms;
    paused_ = false;
}

bool AudioClock::read(uint64_t tick_ms, double *media_seconds, int *serial) const
{
    Guard guard(mutex_);
    *serial = serial_;
    *media_seconds = known_ ? read_l(tick_ms) : value_;
    return known_;
}

double AudioClock::read_l(uint64_t tick_ms) const
{
    // The ticks are unsigned, so a tick_ms before tick_ would wrap to a huge difference below.
    if (paused_ || tick_ms <= tick_)
        return value_;
    uint64_t ahead = tick_ms - tick_;
    // With value_ 2.0 at tick 1000, tick 1030 reads 2.03 and tick 1200 reads 2.05.
    if (ahead > kMaxExtrapolationMillis)
        ahead = kMaxExtrapolationMillis;
    return value_ + (double)ahead / 1000.0;
}

}  // namespace vekplay
