// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A repeating strict timer (no leeway): fires on `queue` at absolute
// CLOCK_MONOTONIC deadlines start + n * interval. A deadline missed while the
// handler still runs is skipped, never queued twice. Dropping the last
// reference cancels the timer.

#include <memory>

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch {

class Timer;
using TimerRef = std::shared_ptr<Timer>;

class Timer {
public:
    virtual ~Timer() = default;
    // The first deadline is `firstDelay` after start(); repeats every `interval`
    // (an interval of zero fires once).
    static TimerRef create(QueueRef queue, Clock::duration interval, Task handler,
                           Clock::duration firstDelay = Clock::duration::zero());
    virtual void start() = 0;
    // From any thread. Once cancel() returns, the handler is not started again; a
    // handler already running finishes (cancel from inside the handler is fine).
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

}  // namespace velorin::dispatch
