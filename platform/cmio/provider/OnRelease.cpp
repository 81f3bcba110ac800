// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/provider/ProviderMessages.h"

namespace velorin::cmio {

// The client is done with a frame it was sent.
void ProviderMessages::onRelease(Provider&, const LinkRef& link, wire::Reader& r, UniqueFd) {
    const uint64_t sequence = r.u64();
    if (!r.complete()) return refuse(link, "malformed release");
    link->sender.released(sequence);
}

}  // namespace velorin::cmio
