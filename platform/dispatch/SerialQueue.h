// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A labelled serial queue (internal to dispatch): one thread of its own,
// started with the first task, outside the queue's lock (no submission waits
// while the thread is made); tasks run one at a time in order. When that
// thread cannot be started, the submission fails (std::system_error) and
// takes its task back, and the next one starts the thread again.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/StartThread.h"

namespace velorin::dispatch::detail {

class SerialQueue final : public Queue {
public:
    // How the queue makes its thread (startThread; tests give one that fails).
    using ThreadStart = std::thread (*)(std::function<void()> body);

    explicit SerialQueue(std::string label, ThreadStart start = startThread);
    // Tasks still queued run before the thread ends (unless suspended).
    ~SerialQueue() override;

    void async(Task task) override;
    void sync(Task task) override;
    void suspend() override;
    void resume() override;
    bool isCurrent() const override;

private:
    // Shared with the thread, which may outlive the queue object.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Task> tasks;
        int suspended = 0;
        bool started = false;  // a thread runs or is being made
        bool closing = false;
    };
    static void run(std::shared_ptr<State> state);
    // Makes the thread for the task at `position`, which went in first.
    void startWorker(std::size_t position);

    const ThreadStart start_;
    std::shared_ptr<State> state_;
};

}  // namespace velorin::dispatch::detail
