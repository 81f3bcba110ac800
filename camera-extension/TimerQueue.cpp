// SPDX-License-Identifier: GPL-3.0-or-later
#include "camera-extension/TimerQueue.h"

#include <pthread.h>

namespace velorin {

// Runs all handlers on one worker thread, started here. run picks the earliest deadline in
// timers_, sleeps on wake_ until then and calls the handler with mutex_ released, so a handler may
// itself start or cancel timers. The destructor joins the worker, so it must not run inside a
// handler.
TimerQueue::TimerQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] {
        // Linux refuses thread names longer than 15 bytes.
        pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
        run();
    });
}

TimerQueue::~TimerQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        timers_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

uint64_t TimerQueue::startTimer(Clock::duration interval, Handler handler) {
    uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = nextID_++;
        timers_[id] = Timer{Clock::now(), interval, 0, std::move(handler)};
    }
    wake_.notify_all();
    return id;
}

void TimerQueue::cancel(uint64_t id) {
    std::lock_guard lock(mutex_);
    // No wake-up is needed: at worst the worker wakes at the old deadline and chooses again.
    timers_.erase(id);
}

std::size_t TimerQueue::timerCount() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

void TimerQueue::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The earliest pending deadline over all timers.
        auto next = Clock::time_point::max();
        uint64_t due = 0;
        for (const auto& [id, t] : timers_) {
            const auto deadline = t.start + t.interval * static_cast<Clock::rep>(t.fired);
            if (deadline < next) {
                next = deadline;
                due = id;
            }
        }
        // Ids start at 1, so 0 means that no timer is pending.
        if (due == 0) {
            wake_.wait(lock);
            continue;
        }
        if (Clock::now() < next) {
            wake_.wait_until(lock, next);
            continue;  // a timer may have been added or cancelled meanwhile
        }
        Timer& timer = timers_[due];
        // Skip every deadline already past: the next one lies in the future.
        const auto now = Clock::now();
        // With a 33 ms interval and now 100 ms after start, 100 / 33 gives 3, fired becomes 4 and
        // the next deadline is 132 ms.
        if (timer.interval.count() > 0)
            timer.fired = static_cast<uint64_t>((now - timer.start) / timer.interval) + 1;
        else
            timer.fired = 1;
        // Copied because the timer may be erased, below or by cancel, while the handler runs.
        Handler handler = timer.handler;
        if (timer.interval.count() <= 0) timers_.erase(due);
        lock.unlock();
        handler();
        lock.lock();
    }
}

}  // namespace velorin
