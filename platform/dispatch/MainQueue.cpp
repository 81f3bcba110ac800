// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/MainQueue.h"

#include "platform/dispatch/CurrentQueue.h"
#include "platform/dispatch/SyncTask.h"

namespace velorin::dispatch::detail {

// Holds tasks from any thread until the main thread drains them. Posting a task or resuming wakes
// a waiting thread and calls the wakeup hook, so that an outside event loop can drain. One mutex
// guards the tasks, the suspension count, the interrupt flag and the hook, but tasks and the hook
// run without it and may post again.
std::shared_ptr<MainQueue> MainQueue::shared() {
    // Never destroyed: other threads may post to it while the process exits.
    static auto* instance = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
    return *instance;
}

MainQueue::MainQueue() : Queue("com.apple.main-thread") {}

void MainQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    notify();
}

void MainQueue::sync(Task task) {
    // Queued and waited for here, the task would never run: the waiting thread is the one that
    // drains.
    if (isMainThread()) {
        CurrentQueueScope scope(this);
        task();
        return;
    }
    runAndWait(*this, std::move(task));
}

void MainQueue::suspend() {
    std::lock_guard lock(mutex_);
    ++suspended_;
}

void MainQueue::resume() {
    {
        std::lock_guard lock(mutex_);
        if (suspended_ > 0) --suspended_;
    }
    notify();
}

bool MainQueue::isCurrent() const { return isMainThread(); }

void MainQueue::setWakeup(std::function<void()> wakeup) {
    std::lock_guard lock(mutex_);
    // Shared ownership lets notify() call its copy unlocked while another thread replaces the
    // hook.
    wakeup_ = wakeup ? std::make_shared<std::function<void()>>(std::move(wakeup)) : nullptr;
}

void MainQueue::notify() {
    std::shared_ptr<std::function<void()>> wakeup;
    {
        std::lock_guard lock(mutex_);
        wakeup = wakeup_;
    }
    changed_.notify_all();
    if (wakeup) (*wakeup)();
}

std::size_t MainQueue::drain(const std::function<bool()>* stopAfter) {
    std::deque<Task> batch;
    {
        std::lock_guard lock(mutex_);
        if (suspended_ > 0) return 0;
        // Taking the whole batch bounds the call: a task posted while it runs waits for the next
        // drain.
        batch.swap(tasks_);
    }
    std::size_t ran = 0;
    CurrentQueueScope scope(this);
    while (!batch.empty()) {
        Task task = std::move(batch.front());
        batch.pop_front();
        task();
        ++ran;
        bool stop = stopAfter && (*stopAfter)();
        bool suspended;
        {
            std::lock_guard lock(mutex_);
            suspended = suspended_ > 0;
        }
        if ((stop || suspended) && !batch.empty()) {
            // Put the rest back in front of anything queued meanwhile.
            std::lock_guard lock(mutex_);
            // Walking backwards keeps the order: with B, C left and D queued meanwhile, C then B
            // go in front, giving B, C, D.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) tasks_.push_front(std::move(*it));
            break;
        }
    }
    return ran;
}

void MainQueue::wait(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return ready(); });
    // The flag is spent here, so an interrupt made before the wait still ends it, but ends only
    // one.
    interrupted_ = false;
}

void MainQueue::waitForever() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready(); });
    interrupted_ = false;
}

void MainQueue::interrupt() {
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    changed_.notify_all();
}

}  // namespace velorin::dispatch::detail
