// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/CurrentQueue.h"

namespace velorin::dispatch::detail {

namespace {
// Links the scopes living on each thread into a chain, newest first; scopes must therefore end in
// the reverse order of their making, on the same thread.
thread_local CurrentQueueScope* innermost = nullptr;
}

CurrentQueueScope::CurrentQueueScope(const void* queue) : queue_(queue), outer_(innermost) { innermost = this; }

CurrentQueueScope::~CurrentQueueScope() { innermost = outer_; }

bool CurrentQueueScope::contains(const void* queue) {
    for (auto* scope = innermost; scope; scope = scope->outer_) {
        if (scope->queue_ == queue) return true;
    }
    return false;
}

}  // namespace velorin::dispatch::detail
