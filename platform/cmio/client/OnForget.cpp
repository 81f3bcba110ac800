// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/client/ClientMessages.h"

namespace velorin::cmio::client {

// The provider dropped a frame slot this side keeps mapped.
void onForget(Hardware::Impl&, const Hardware::Impl::LinkRef& link, wire::Reader& r, UniqueFd) {
    const uint32_t slot = r.u32();
    if (r.complete()) link->receiver->forget(slot);
}

}  // namespace velorin::cmio::client
