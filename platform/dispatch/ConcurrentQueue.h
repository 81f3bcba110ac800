// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A concurrent queue on the shared worker pool (internal to dispatch). The
// global queue ignores suspend/resume.

#include <deque>
#include <memory>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch::detail {

class ConcurrentQueue final : public Queue {
public:
    ConcurrentQueue(std::string label, bool suspendable);

    void async(Task task) override;
    void sync(Task task) override;
    void suspend() override;
    void resume() override;
    bool isCurrent() const override;

private:
    void submit(Task task);

    const bool suspendable_;
    std::mutex mutex_;
    int suspended_ = 0;
    std::deque<Task> held_;
};

}  // namespace velorin::dispatch::detail
