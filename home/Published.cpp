// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/Published.h"

#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin::home {

// Only reports the wrong thread and returns: the setter that called it still stores the value and
// emits.
void checkMainThread(std::string_view property) {
    if (!dispatch::isMainThread())
        log::error("published property " + std::string(property) + " written off the main thread");
}

}  // namespace velorin::home
