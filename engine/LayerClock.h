// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A frame clock: calls its delegate `fps` times a second on a thread of its
// own, at absolute host-clock (CLOCK_MONOTONIC) deadlines t0 + n * period.
// The first tick comes at once; a loop that fell behind fires its late ticks
// back to back, so the average rate holds; one that fell more than five seconds
// behind starts counting afresh instead of flooding.
//
// Every start() begins a new generation; a loop whose generation is no longer
// current ends at once, so a stop and start within one period never leaves two
// loops side by side. stop() wakes a waiting loop, so no tick follows it
// except one already running. The loop holds only shared state and a weak
// delegate, never the clock itself, so the clock may go from any thread,
// including from inside a tick.

#include <cstdint>
#include <memory>

#include "engine/ClockDelegate.h"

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
    // Loops begun so far (for diagnostics and tests).
    uint64_t generation() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velorin
