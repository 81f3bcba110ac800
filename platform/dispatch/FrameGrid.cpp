// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/FrameGrid.h"

namespace velorin::dispatch {

// Finds grid points by whole periods counted from the phase.
Clock::time_point FrameGrid::atOrBefore(Clock::time_point t) const {
    const auto since = t.time_since_epoch() - phase;
    auto n = since / period;
    // Division rounds toward zero: -5 / 10 gives 0, so n steps back to -1.
    if (since < Clock::duration::zero() && since % period != Clock::duration::zero()) --n;
    return Clock::time_point(phase + n * period);
}

}  // namespace velorin::dispatch
