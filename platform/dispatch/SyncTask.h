// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Queues a task and waits for it to finish (internal to dispatch).

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch::detail {

void runAndWait(Queue& queue, Task task);

}  // namespace velorin::dispatch::detail
