// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/WorkerPool.h"

#include "platform/dispatch/StartThread.h"

namespace velorin::dispatch::detail {

WorkerPool& WorkerPool::shared() {
    // Never destroyed: its detached threads may outlive static destruction.
    static WorkerPool* instance = new WorkerPool(startThread);
    return *instance;
}

WorkerPool::WorkerPool(ThreadStart start) : start_(start) {}

void WorkerPool::submit(Task task) {
    std::unique_lock lock(mutex_);
    tasks_.push_back(std::move(task));
    // Every waiting task needs an idle thread of its own; an idle thread
    // stays counted as idle until it has taken its task.
    if (tasks_.size() <= idle_) {
        lock.unlock();
        available_.notify_one();
        return;
    }
    // The new thread is made with the lock held: until it is there, no
    // thread takes a task, so a failure takes back exactly this task. The
    // new thread waits for the lock as its first step.
    try {
        start_([this] { work(); }).detach();
    } catch (...) {
        tasks_.pop_back();
        throw;
    }
    ++threads_;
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
