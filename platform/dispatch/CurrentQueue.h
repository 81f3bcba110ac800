// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which queue's task the calling thread is running (internal to dispatch).

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch::detail {

// Marks the calling thread as running a task of `queue (any address that names it)` while it lives.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const void* queue);
    ~CurrentQueueScope();
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

    // Whether `queue (any address that names it)` is among the queues the calling thread runs tasks of now
    // (a task may sync() onto another queue that runs it inline).
    static bool contains(const void* queue);

private:
    const void* queue_;
    CurrentQueueScope* outer_;
};

}  // namespace velorin::dispatch::detail
