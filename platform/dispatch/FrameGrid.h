// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A frame grid of the host clock: the instants n * period + phase of
// CLOCK_MONOTONIC. Clocks of one rate that keep their deadlines on it keep
// one phase to each other however and whenever they were started, so one of
// them (a capture) never lands next to the tick of another (the composition
// that samples it), where a little lateness would turn its pictures into a
// repeat followed by a skip.

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch {

struct FrameGrid {
    Clock::duration period;     // above zero
    Clock::duration phase{};    // within a period

    // The grid of a source that clocks of `period` sample (a capture): three
    // eighths of a period after their ticks, so that what it takes is in
    // hand well before the next tick, however late a tick or a grab runs.
    static FrameGrid betweenTicks(Clock::duration period) { return {period, period * 3 / 8}; }

    // The last point of the grid at or before `t`.
    Clock::time_point atOrBefore(Clock::time_point t) const;
    // The first point of the grid after `t`.
    Clock::time_point after(Clock::time_point t) const { return atOrBefore(t) + period; }
    // The point of the grid nearest to `t` (the later one of two as near).
    Clock::time_point nearest(Clock::time_point t) const { return atOrBefore(t + period / 2); }
};

}  // namespace velorin::dispatch
