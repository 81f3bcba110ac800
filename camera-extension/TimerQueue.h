// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A serial queue with strict repeating timers: one thread, named after the
// queue, runs every timer's handler one at a time. A timer fires at absolute
// CLOCK_MONOTONIC deadlines start + n * interval with no leeway; a deadline
// missed while a handler still runs is skipped, never run twice.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace velorin {

class TimerQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Handler = std::function<void()>;

    explicit TimerQueue(std::string label);
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    const std::string& label() const { return label_; }

    // Starts a timer whose first deadline is now; returns its id (never 0).
    uint64_t startTimer(Clock::duration interval, Handler handler);
    // Once this returns the handler is not started again; a handler already
    // running finishes. Unknown ids are ignored.
    void cancel(uint64_t id);
    std::size_t timerCount() const;
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    struct Timer {
        Clock::time_point start;
        Clock::duration interval;
        uint64_t fired = 0;  // deadlines reached so far
        Handler handler;
    };
    void run();

    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<uint64_t, Timer> timers_;
    uint64_t nextID_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace velorin
