/* SPDX-License-Identifier: Apache-2.0 */
// When to show a picture against the audio clock, and the A/V offset record.
#pragma once

#include <stdint.h>

namespace vekplay {

enum class FrameAction { Wait, Show, Drop };

struct FrameDecision {
    FrameAction action;
    double wait_seconds;  // for Wait: how long to sleep before asking again
};

// A picture earlier than this against the clock still counts as due.
constexpr double kDueToleranceSeconds = 0.002;
// Longest single sleep of the display loop, so keys stay responsive.
constexpr double kMaxWaitSeconds = 0.010;

// pts of the oldest queued picture, whether a next one is queued and its pts,
// and the clock now. A picture waits until it is due; a due picture is
// dropped when the next one is due as well, since showing it would only
// delay that one.
FrameDecision decide_frame(double pts, bool has_next, double next_pts, double clock);

// The offsets (picture time minus clock, at the moment it is shown) of every
// picture shown against a running clock.
class OffsetStats {
public:
    void add(double offset);
    uint64_t count() const { return count_; }
    double mean_abs() const { return count_ ? sum_abs_ / (double)count_ : 0.0; }
    double mean() const { return count_ ? sum_ / (double)count_ : 0.0; }
    double max_abs() const { return max_abs_; }

private:
    uint64_t count_ = 0;
    double sum_ = 0.0;
    double sum_abs_ = 0.0;
    double max_abs_ = 0.0;
};

}  // namespace vekplay
