// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/client/ClientMessages.h"
#include "platform/log/Log.h"

namespace velorin::cmio::client {

// Passes a scheduled-output notice to the handler held in impl.scheduled. The handler is copied
// under the mutex and called after it is released, so it may take that lock itself; with none set,
// the notice is dropped.
void onScheduledOutput(Hardware::Impl& impl, const Hardware::Impl::LinkRef& link, wire::Reader& r, UniqueFd) {
    const uint32_t device = r.u32();
    const uint32_t stream = r.u32();
    ScheduledOutput output{r.u64(), r.u64()};
    if (!r.complete()) return log::error("camera client: refused a malformed scheduled output");
    std::function<void(ObjectID, const ScheduledOutput&)> handler;
    {
        std::lock_guard lock(impl.mutex);
        handler = impl.scheduled;
    }
    if (handler) handler(impl.streamObject(*link, device, stream), output);
}

}  // namespace velorin::cmio::client
