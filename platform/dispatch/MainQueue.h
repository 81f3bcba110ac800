// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main queue (internal to dispatch): tasks wait until the main thread
// drains them, through drainMainQueue() or RunLoop.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch::detail {

class MainQueue final : public Queue {
public:
    static std::shared_ptr<MainQueue> shared();

    void async(Task task) override;
    void sync(Task task) override;
    void suspend() override;
    void resume() override;
    bool isCurrent() const override;

    void setWakeup(std::function<void()> wakeup);
    // Runs the tasks queued now, one by one; with `stopAfter`, stops as soon as
    // it returns true after a task and leaves the rest queued, in order.
    std::size_t drain(const std::function<bool()>* stopAfter = nullptr);
    // Waits until tasks can run, `interrupt()` is called, or `deadline` passes.
    void wait(Clock::time_point deadline);
    void waitForever();
    void interrupt();

    MainQueue();

private:
    bool ready() const { return (!tasks_.empty() && suspended_ == 0) || interrupted_; }
    void notify();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;
    int suspended_ = 0;
    bool interrupted_ = false;
    std::shared_ptr<std::function<void()>> wakeup_;
};

}  // namespace velorin::dispatch::detail
