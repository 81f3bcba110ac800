// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/BackgroundPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include "platform/dispatch/ThreadStarter.h"
#include "platform/log/Log.h"

namespace velorin::dispatch {

void lowerToBackgroundPriority() {
    // On Linux a thread id names one thread here. A thread already lower
    // stays where it is; a failure leaves it as it was.
    const auto self = static_cast<id_t>(gettid());
    if (getpriority(PRIO_PROCESS, self) >= kBackgroundNice) return;
    if (!detail::ThreadStarter::beforeLowering()) {
        log::error("a thread stays at normal priority: no thread can start threads for it once lowered");
        return;
    }
    (void)setpriority(PRIO_PROCESS, self, kBackgroundNice);
}

}  // namespace velorin::dispatch
