// The master clock: the media time of the sample the device plays now. The
// audio output's pull callback sets it each time it runs (the position of the
// PCM delivered so far minus the audio still queued ahead of the speaker);
// readers on other threads extrapolate with the tick, a little at most, since
// the callback runs every 10 ms while playing.
#pragma once

#include <stdint.h>

#include "sync.h"

namespace vekplay {

class AudioClock {
public:
    // How far a reading may run ahead of the last update.
    static constexpr uint64_t kMaxExtrapolationMillis = 50;

    bool valid() const { return mutex_.valid(); }

    // Pull callback: `media_seconds` plays at tick `tick_ms`, for `serial`.
    void update(double media_seconds, uint64_t tick_ms, int serial);
    // A seek: nothing is known of `serial` until the first update, except
    // that it starts at `media_seconds`.
    void restart(double media_seconds, int serial);
    void pause(uint64_t tick_ms);
    void resume(uint64_t tick_ms);

    // The media time playing at tick_ms, or false when the clock has no
    // time yet. *serial receives the serial the time belongs to.
    bool read(uint64_t tick_ms, double *media_seconds, int *serial) const;

private:
    double read_l(uint64_t tick_ms) const;

    Mutex mutex_;
    bool known_ = false;
    bool paused_ = true;
    double value_ = 0.0;
    uint64_t tick_ = 0;
    int serial_ = 0;
};

}  // namespace vekplay
