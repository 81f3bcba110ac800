// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drains the main queue on the calling (main) thread where no Qt event loop
// runs: the camera extension and tests.

#include <functional>

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch {

class RunLoop {
public:
    // Runs main-queue tasks until stop() is called (from any thread or a task).
    static void run();
    static void stop();
    // Runs main-queue tasks for `duration`.
    static void runFor(Clock::duration duration);
    // Runs main-queue tasks until `done()` is true (checked after each task and on
    // every wake-up) or the time-out passes; returns done().
    static bool runUntil(const std::function<bool()>& done, Clock::duration timeout);
};

}  // namespace velorin::dispatch
