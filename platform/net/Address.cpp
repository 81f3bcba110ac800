// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/net/Address.h"

#include <arpa/inet.h>

namespace velorin::net {

// Converts IPv4 addresses between dotted text and host-order numbers, which turns the network and
// loopback tests into plain masks and shifts.
std::optional<uint32_t> ipv4FromText(const std::string& text) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return std::nullopt;
    return ntohl(parsed.s_addr);
}

std::string ipv4Text(uint32_t address) {
    in_addr value{};
    value.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

bool sameIPv4Network(const std::string& address, const std::string& interfaceAddress, const std::string& netmask) {
    auto a = ipv4FromText(address), b = ipv4FromText(interfaceAddress), m = ipv4FromText(netmask);
    if (!a || !b || !m) return false;
    return (*a & *m) == (*b & *m);
}

bool isLoopbackIPv4(const std::string& address) {
    auto a = ipv4FromText(address);
    return a && (*a >> 24) == 127;
}

}  // namespace velorin::net
