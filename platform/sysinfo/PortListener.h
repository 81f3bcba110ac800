// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which process listens on a TCP port, from the kernel's socket tables of
// this network namespace (/proc/net/tcp and tcp6) and the descriptors of the
// processes this one may look into.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velorin::sysinfo {

struct PortListener {
    pid_t pid = 0;
    std::vector<std::string> arguments;  // its command line
};

// The process holding a socket that listens on `port` (any local address);
// none when no socket listens there or its holder cannot be seen (another
// user's process).
std::optional<PortListener> tcpListener(uint16_t port);

}  // namespace velorin::sysinfo
