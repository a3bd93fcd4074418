// SPDX-License-Identifier: Apache-2.0
#include "frame_timing.h"

#include <math.h>

namespace vekplay {

FrameDecision decide_frame(double pts, bool has_next, double next_pts, double clock)
{
    const double early = pts - clock;
    if (early > kDueToleranceSeconds)
        return FrameDecision{FrameAction::Wait, early < kMaxWaitSeconds ? early : kMaxWaitSeconds};
    // With the clock at 1.000, a picture at 0.960 is dropped if the next is at 1.000, but shown if
    // the next is at 1.033 or none is queued.
    if (has_next && next_pts - clock <= kDueToleranceSeconds)
        return FrameDecision{FrameAction::Drop, 0.0};
    return FrameDecision{FrameAction::Show, 0.0};
}

void OffsetStats::add(double offset)
{
    const double magnitude = fabs(offset);
    ++count_;
    // Signed, so early and late pictures cancel out in mean() but not in mean_abs().
    sum_ += offset;
    sum_abs_ += magnitude;
    if (magnitude > max_abs_)
        max_abs_ = magnitude;
}

}  // namespace vekplay
