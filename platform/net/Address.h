// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// IPv4 address texts.

#include <cstdint>
#include <optional>
#include <string>

namespace velorin::net {

// The address of a dotted IPv4 text in host byte order; nothing for any other text.
std::optional<uint32_t> ipv4FromText(const std::string& text);
std::string ipv4Text(uint32_t address);
// Whether `address` lies in the network of `interfaceAddress`/`netmask` (all dotted texts).
bool sameIPv4Network(const std::string& address, const std::string& interfaceAddress, const std::string& netmask);
bool isLoopbackIPv4(const std::string& address);

}  // namespace velorin::net
