// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/client/ClientMessages.h"
#include "platform/log/Log.h"

namespace velorin::cmio::client {

// The answer to a request a caller waits for; one nobody waits for (any more)
// is dropped.
void onReply(Hardware::Impl& impl, const Hardware::Impl::LinkRef&, wire::Reader& r, UniqueFd) {
    const uint32_t id = r.u32();
    const auto status = static_cast<Status>(r.i32());
    Properties properties = r.properties();
    if (!r.complete()) return log::error("camera client: refused a malformed reply");
    {
        std::lock_guard lock(impl.mutex);
        if (!impl.waiting.count(id)) return;
        impl.replies[id] = {status, std::move(properties)};
    }
    impl.replied.notify_all();
}

}  // namespace velorin::cmio::client
