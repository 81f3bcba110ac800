// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/DisplayLink.h"

#include <cerrno>
#include <ctime>

namespace velorin::media {

// Calls back at a steady rate from a thread of its own. start() launches the thread and stop()
// clears the flag that the loop checks before and after each sleep, then waits for the thread to
// end. The mutex orders starts and stops; the loop does not take it.
DisplayLink::DisplayLink(Callback callback) : callback_(std::move(callback)) {}

DisplayLink::~DisplayLink() { stop(); }

void DisplayLink::start() {
    std::lock_guard lock(mutex_);
    if (running_.load()) return;
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (thread_.joinable()) thread_.join();
    running_.store(true);
    thread_ = std::thread([this] { loop(); });
}

void DisplayLink::stop() {
    std::lock_guard lock(mutex_);
    running_.store(false);
    if (thread_.joinable()) {
        // A thread cannot join itself, so a stop from the callback lets it go; the loop ends once
        // the callback returns.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

void DisplayLink::loop() {
    constexpr int64_t period = 1'000'000'000 / kRefreshRate;
    int64_t deadline = host::nowNanos() + period;
    while (running_.load()) {
        timespec ts{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
        // The deadline is absolute, so a sleep cut short by a signal resumes without drifting.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        if (!running_.load()) break;
        // The time passed on is the scheduled tick, not the slightly later moment of waking.
        const Time now = Time::make(deadline, host::timescale);
        const Time output = Time::make(deadline + period, host::timescale);
        callback_(now, output);
        deadline += period;
        // After a stall, skip the ticks that are already past.
        const int64_t current = host::nowNanos();
        // With a period of 16,666,666 ns and a deadline 40,000,000 ns past, the division gives 2,
        // so 3 periods are added and the next tick lies 9,999,998 ns ahead, still on the original
        // grid.
        if (deadline < current) deadline += ((current - deadline) / period + 1) * period;
    }
}

}  // namespace velorin::media
