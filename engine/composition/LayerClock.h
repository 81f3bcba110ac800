// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A frame clock: calls its delegate `fps` times a second from the global
// queue, driven by a strict dispatch timer at absolute host-clock
// (CLOCK_MONOTONIC) deadlines t0 + n * period, on the host clock's frame grid
// of that period (FrameGrid): the first tick comes at the grid's next point,
// within a period, and two clocks of one rate tick together whenever they
// were started.
// A tick that overruns its period is followed at once by the ticks it made
// late, back to back, so the average rate holds; a clock more than five
// seconds behind starts counting afresh instead of flooding.
//
// A stop takes effect after the tick that is running or being waited for: a
// stop during a tick ends the clock after it, a stop between ticks lets the
// awaited tick come and ends the clock then. Every start() begins a new
// generation and cancels the timer of the previous one, so a stop and start
// within one period never leave two loops side by side, and the delegate never
// runs twice at once. The timer holds only shared state and a weak delegate,
// never the clock itself, so the clock may go from any thread, including from
// inside a tick; destroying the clock cancels any tick still owed.

#include <cstdint>
#include <memory>

#include "engine/composition/ClockDelegate.h"

namespace velorin {

class LayerClock {
public:
    LayerClock();
    ~LayerClock();
    LayerClock(const LayerClock&) = delete;
    LayerClock& operator=(const LayerClock&) = delete;

    void setDelegate(std::weak_ptr<ClockDelegate> delegate);
    // fps above 0; the period is 1,000,000 / fps microseconds.
    void start(int fps);
    void stop();
    bool running() const;
    // During a tick: the host time (CLOCK_MONOTONIC nanoseconds) it was
    // due; 0 outside one.
    int64_t tickDue() const;
    // Loops begun so far (for diagnostics and tests).
    uint64_t generation() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velorin
