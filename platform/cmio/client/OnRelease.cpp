// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/client/ClientMessages.h"

namespace velorin::cmio::client {

// The provider is done with a sink frame.
void onRelease(Hardware::Impl&, const Hardware::Impl::LinkRef& link, wire::Reader& r, UniqueFd) {
    const uint64_t sequence = r.u64();
    if (r.complete()) link->sender.released(sequence);
}

}  // namespace velorin::cmio::client
