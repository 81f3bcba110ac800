// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/SerialWorker.h"

#include <pthread.h>

namespace velorin::cmio {

// Runs posted tasks on one named thread: async() appends under the mutex and wakes run(), which
// takes the front task each time. The executors give a worker and a dispatch queue the same call
// shape.
SerialWorker::SerialWorker(std::string name) {
    thread_ = std::thread([this, name = std::move(name)] {
        // Linux allows 15 characters plus the terminator and rejects a longer name outright.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        run();
    });
}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void SerialWorker::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialWorker::run() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // An empty queue here means stopping_ is set, so tasks already queued run first.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Run unlocked, so a task can itself call async().
        task();
    }
}

Executor executorFor(const dispatch::QueueRef& queue) {
    return [queue](Task task) { queue->async(std::move(task)); };
}

Executor executorFor(const std::shared_ptr<SerialWorker>& worker) {
    return [worker](Task task) { worker->async(std::move(task)); };
}

}  // namespace velorin::cmio
