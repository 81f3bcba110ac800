// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/WorkerPool.h"

#include "platform/dispatch/BackgroundPriority.h"
#include "platform/dispatch/StartThread.h"
#include "platform/dispatch/ThreadStarter.h"

namespace velorin::dispatch::detail {

WorkerPool& WorkerPool::shared() {
    // Never destroyed: its detached threads may outlive static destruction.
    static WorkerPool* instance = new WorkerPool(startThread);
    return *instance;
}

WorkerPool& WorkerPool::background() {
    static WorkerPool* instance = new WorkerPool(startThread, true);
    return *instance;
}

WorkerPool& WorkerPool::ofCaller() { return ThreadStarter::callerLowered() ? background() : shared(); }

WorkerPool::WorkerPool(ThreadStart start, bool lowered) : start_(start), lowered_(lowered) {}

void WorkerPool::submit(Task task) {
    {
        std::unique_lock lock(mutex_);
        // Every waiting task needs an idle thread of its own; an idle thread
        // stays counted as idle until it has taken its task.
        if (tasks_.size() < idle_) {
            tasks_.push_back(std::move(task));
            lock.unlock();
            available_.notify_one();
            return;
        }
        ++threads_;
    }
    // A new thread, made outside the lock (a lowered caller waits for the
    // thread starter), begins with this task: no other task counts on it,
    // so a failure takes back the count alone, and the task goes with it.
    try {
        start_([this, task = std::move(task)]() mutable {
            if (lowered_) lowerToBackgroundPriority();
            task();
            task = nullptr;  // captured state is released before the thread idles
            work();
        }).detach();
    } catch (...) {
        std::lock_guard lock(mutex_);
        --threads_;
        throw;
    }
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // captured state is released before the thread idles
            lock.lock();
        }
        ++idle_;
        bool gotWork = available_.wait_for(lock, kIdleTimeout, [this] { return !tasks_.empty(); });
        --idle_;
        if (!gotWork) {
            --threads_;
            return;
        }
    }
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

std::size_t WorkerPool::idleCount() const {
    std::lock_guard lock(mutex_);
    return idle_;
}

}  // namespace velorin::dispatch::detail
