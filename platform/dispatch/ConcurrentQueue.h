// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A concurrent queue on a worker pool (internal to dispatch): the shared one,
// or with `background` the pool of background priority. The global queues
// ignore suspend/resume.

#include <deque>
#include <memory>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch::detail {

class ConcurrentQueue final : public Queue {
public:
    ConcurrentQueue(std::string label, bool suspendable, bool background = false);

    void async(Task task) override;
    void sync(Task task) override;
    void suspend() override;
    void resume() override;
    bool isCurrent() const override;

private:
    void submit(Task task);

    const bool suspendable_;
    const bool background_;
    std::mutex mutex_;
    int suspended_ = 0;
    std::deque<Task> held_;
};

}  // namespace velorin::dispatch::detail
