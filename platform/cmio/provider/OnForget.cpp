// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/provider/ProviderMessages.h"

namespace velorin::cmio {

// The client dropped a frame slot this side keeps mapped.
void ProviderMessages::onForget(Provider&, const LinkRef& link, wire::Reader& r, UniqueFd) {
    const uint32_t slot = r.u32();
    if (!r.complete()) return refuse(link, "malformed forget");
    link->receiver->forget(slot);
}

}  // namespace velorin::cmio
