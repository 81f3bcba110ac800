// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A labelled serial queue (internal to dispatch): one thread of its own,
// started with the first task; tasks run one at a time in order.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch::detail {

class SerialQueue final : public Queue {
public:
    explicit SerialQueue(std::string label);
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
        bool started = false;
        bool closing = false;
    };
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace velorin::dispatch::detail
