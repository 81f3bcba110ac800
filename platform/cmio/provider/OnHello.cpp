// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/provider/ProviderMessages.h"

namespace velorin::cmio {

// Compares the client's protocol version with wire::kVersion; a mismatch or a malformed message is
// logged through refuse().
void ProviderMessages::onHello(Provider&, const LinkRef& link, wire::Reader& r, UniqueFd) {
    if (r.u32() != wire::kVersion || !r.complete()) refuse(link, "unsupported protocol version");
}

}  // namespace velorin::cmio
