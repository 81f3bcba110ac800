// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/Timer.h"

#include <mutex>

#include "platform/dispatch/Scheduler.h"

namespace velorin::dispatch {

namespace {

// Deadlines are start + n * interval, counted from start(); the scheduler
// thread only queues the handler, so the handler's own time never shifts them.
// Dropping the last reference cancels the timer.
class StrictTimer final : public Timer, public std::enable_shared_from_this<StrictTimer> {
public:
    StrictTimer(QueueRef queue, Clock::duration interval, Task handler, Clock::duration firstDelay)
        : queue_(std::move(queue)), interval_(interval), firstDelay_(firstDelay), handler_(std::move(handler)) {}

    ~StrictTimer() override { cancel(); }

    void start() override {
        std::lock_guard lock(mutex_);
        // A second start() changes nothing, and a cancelled timer cannot be started again.
        if (started_ || cancelled_) return;
        started_ = true;
        start_ = Clock::now() + firstDelay_;
        index_ = 0;
        scheduleLocked(start_);
    }

    void cancel() override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        // Zero means no entry, as ids begin at 1. If the scheduler has already taken the entry,
        // fire() finds cancelled_ set and returns.
        if (pending_) detail::Scheduler::shared().cancel(pending_);
        pending_ = 0;
    }

    bool isCancelled() const override {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    void scheduleLocked(Clock::time_point deadline) {
        // A strong reference here would let the scheduler's entry keep the timer alive, and
        // dropping the last outside reference would no longer cancel it.
        pending_ = detail::Scheduler::shared().schedule(deadline, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->fire();
        });
    }

    // On the scheduler thread, at a deadline.
    void fire() {
        std::lock_guard lock(mutex_);
        pending_ = 0;
        if (cancelled_) return;
        // inFlight_ stays true from queueing until the handler has returned, so at most one run is
        // queued or running. A deadline that comes meanwhile queues nothing, but the one after it
        // is still scheduled.
        if (!inFlight_) {
            inFlight_ = true;
            queue_->async([weak = weak_from_this()] {
                if (auto self = weak.lock()) self->runHandler();
            });
        }
        // A one-shot timer ends here, which also keeps a zero interval out of the division below.
        if (interval_ <= Clock::duration::zero()) return;
        // The next deadline still ahead; those already passed are skipped.
        auto now = Clock::now();
        int64_t next = index_ + 1;
        // With an interval of 10 ms, index_ 3 and now 57 ms after start_, deadline 4 (40 ms) has
        // passed, so next becomes 57 / 10 + 1 = 6, at 60 ms.
        if (start_ + next * interval_ <= now) next = (now - start_) / interval_ + 1;
        index_ = next;
        scheduleLocked(start_ + next * interval_);
    }

    void runHandler() {
        {
            std::lock_guard lock(mutex_);
            // cancel() may have come after fire() queued this run.
            if (cancelled_) {
                inFlight_ = false;
                return;
            }
        }
        // Runs without the lock, so the handler can call cancel() on its own timer, and fire()
        // need not wait for it.
        handler_();
        std::lock_guard lock(mutex_);
        inFlight_ = false;
    }

    const QueueRef queue_;
    const Clock::duration interval_;
    const Clock::duration firstDelay_;
    const Task handler_;
    mutable std::mutex mutex_;
    bool started_ = false;
    bool cancelled_ = false;
    bool inFlight_ = false;
    Clock::time_point start_{};
    // The n of the deadline last scheduled, in start_ + n * interval_.
    int64_t index_ = 0;
    detail::Scheduler::Id pending_ = 0;
};

}  // namespace

TimerRef Timer::create(QueueRef queue, Clock::duration interval, Task handler, Clock::duration firstDelay) {
    return std::make_shared<StrictTimer>(std::move(queue), interval, std::move(handler), firstDelay);
}

}  // namespace velorin::dispatch
