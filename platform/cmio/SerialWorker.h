// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thread that runs tasks one at a time in order: the layer's own callback and
// sink-completion queues. A caller may instead give a dispatch queue; both are
// reached through an Executor.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatch/Queue.h"

namespace velorin::cmio {

using Task = std::function<void()>;
using Executor = std::function<void(Task)>;

class SerialWorker {
public:
    explicit SerialWorker(std::string name);
    // Runs the tasks already queued, then stops.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void async(Task task);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

// An executor that posts to `queue`.
Executor executorFor(const dispatch::QueueRef& queue);
Executor executorFor(const std::shared_ptr<SerialWorker>& worker);

}  // namespace velorin::cmio
