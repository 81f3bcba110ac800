// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/client/ClientMessages.h"
#include "platform/log/Log.h"

namespace velorin::cmio::client {

// The provider asks for the next buffer of a sink stream.
void onConsumeRequest(Hardware::Impl& impl, const Hardware::Impl::LinkRef& link, wire::Reader& r, UniqueFd) {
    const uint32_t device = r.u32();
    const uint32_t stream = r.u32();
    const uint32_t token = r.u32();
    if (!r.complete()) return log::error("camera client: refused a malformed sink request");
    const ObjectID id = impl.streamObject(*link, device, stream);
    if (id == 0) return log::error("camera client: refused a sink request for an unknown stream");
    {
        std::lock_guard lock(impl.mutex);
        // Nobody feeds this sink yet: the request waits for a queue.
        impl.feeds[id].tokens.push_back(token);
    }
    impl.pump(id);
}

}  // namespace velorin::cmio::client
