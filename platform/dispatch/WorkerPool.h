// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The threads behind the global concurrent queue (internal to dispatch).
//
// A task never waits for a busy thread: when no thread is idle a new one is
// started, so tasks that block for a long time (pipeline workers) cannot
// starve the others. A thread idle for kIdleTimeout ends.
//
// A thread that cannot be started leaves the pool as it was before the
// submission: the error (std::system_error) reaches the caller, the task is
// not kept, and the next submission starts a thread again.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch::detail {

class WorkerPool {
public:
    static constexpr std::chrono::seconds kIdleTimeout{5};
    // How the pool makes a thread (startThread; tests give one that fails).
    using ThreadStart = std::thread (*)(std::function<void()> body);

    static WorkerPool& shared();
    // A pool of its own (the process uses shared()); its threads must have
    // ended before it goes.
    explicit WorkerPool(ThreadStart start);

    void submit(Task task);
    // Threads alive now (busy or idle).
    std::size_t threadCount() const;
    std::size_t idleCount() const;

private:
    void work();

    const ThreadStart start_;

    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Task> tasks_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
};

}  // namespace velorin::dispatch::detail
