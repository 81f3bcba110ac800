// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/ServingProvider.h"

#include <unistd.h>

#include "platform/cmio/Connection.h"
#include "platform/cmio/Provider.h"
#include "platform/cmio/RuntimeDirectory.h"

namespace velorin::cmio {

pid_t servingProvider(const std::string& serviceName) {
    const auto folder = runtimeDirectory();
    if (!folder) return 0;
    UniqueFd fd = connectTo(*folder + "/" + Provider::socketFileName(serviceName));
    if (!fd) return 0;
    // The provider takes the connection and sees it close at once: a client
    // that asked nothing.
    const auto peer = Connection(std::move(fd)).peer();
    return peer && peer->uid == geteuid() ? peer->pid : 0;
}

}  // namespace velorin::cmio
