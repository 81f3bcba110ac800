// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/StartThread.h"

#include "platform/dispatch/ThreadStarter.h"

namespace velorin::dispatch {

// The caller makes the thread itself unless it is marked as lowered; then the shared starter makes
// it.
std::thread startThread(std::function<void()> body) {
    if (!detail::ThreadStarter::callerLowered()) return std::thread(std::move(body));
    return detail::ThreadStarter::shared().start(std::move(body));
}

}  // namespace velorin::dispatch
