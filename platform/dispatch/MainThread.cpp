// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/MainThread.h"

namespace velorin::dispatch {

// Ignores an empty task; otherwise runs it inline or queues it by thread.
void runOnMain(Task fn) {
    if (!fn) return;
    if (isMainThread())
        fn();
    else
        Queue::main()->async(std::move(fn));
}

}  // namespace velorin::dispatch
