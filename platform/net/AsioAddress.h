// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asio endpoints as the layer's texts (for the layer's own sources).

#include <asio/ip/address.hpp>
#include <string>

namespace velorin::net {

// Dotted IPv4 text; an IPv4-mapped IPv6 address gives its IPv4 part.
inline std::string hostText(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

}  // namespace velorin::net
