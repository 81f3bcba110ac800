// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PhoneWire.h"

namespace velorin::testing {

namespace {

// Moves message headers between structs and bytes for tests, the same way on any machine:
// packMessage builds on packHeader, which writes fields through put32, high byte first, and
// readHeader rebuilds them with get32 at offsets 0, 4, 8 and 12.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t get32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

std::vector<uint8_t> packHeader(const WireHeader& header) {
    std::vector<uint8_t> out;
    out.reserve(kWireHeaderSize);
    put32(out, header.version);
    put32(out, header.type);
    put32(out, header.tag);
    put32(out, header.bodySize);
    return out;
}

std::vector<uint8_t> packMessage(uint32_t type, std::span<const uint8_t> body, uint32_t tag, uint32_t version) {
    std::vector<uint8_t> out = packHeader({version, type, tag, static_cast<uint32_t>(body.size())});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::optional<WireHeader> readHeader(std::span<const uint8_t> bytes) {
    // Only the length is checked: bodySize comes back as read, even if fewer body bytes follow.
    if (bytes.size() < kWireHeaderSize) return std::nullopt;
    const uint8_t* p = bytes.data();
    return WireHeader{get32(p), get32(p + 4), get32(p + 8), get32(p + 12)};
}

}  // namespace velorin::testing
