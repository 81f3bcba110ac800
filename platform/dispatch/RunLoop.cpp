// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/RunLoop.h"

#include <algorithm>
#include <atomic>

#include "platform/dispatch/MainQueue.h"

namespace velorin::dispatch {

namespace {

// Loops that wait on the shared main queue and drain it on the calling thread until a flag, a
// deadline or a predicate ends them. run() and runUntil() pass their end condition to drain() as
// well, while runFor() looks at the clock only between drains. The flag is one for the whole
// process and is read by run() alone.
std::atomic<bool> stopRequested{false};

// A condition set by another thread without posting to the main queue is
// still seen this often.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

}  // namespace

void RunLoop::run() {
    auto queue = detail::MainQueue::shared();
    stopRequested = false;
    const std::function<bool()> stopped = [] { return stopRequested.load(); };
    while (!stopRequested) {
        queue->waitForever();
        if (stopRequested) break;
        queue->drain(&stopped);
    }
}

void RunLoop::stop() {
    stopRequested = true;
    // The flag is set before the interrupt, so a run() woken by it finds the flag true and leaves.
    detail::MainQueue::shared()->interrupt();
}

void RunLoop::runFor(Clock::duration duration) {
    auto queue = detail::MainQueue::shared();
    const auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline) {
        queue->wait(deadline);
        queue->drain();
    }
}

bool RunLoop::runUntil(const std::function<bool()>& done, Clock::duration timeout) {
    auto queue = detail::MainQueue::shared();
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        auto now = Clock::now();
        if (now >= deadline) return false;
        // With 200 ms left the limit is now + 10 ms; with 4 ms left it is the deadline.
        queue->wait(std::min<Clock::time_point>(deadline, now + kPollInterval));
        queue->drain(&done);
    }
}

}  // namespace velorin::dispatch
