// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The phone links' message framing: a 16-byte header of four big-endian
// unsigned 32-bit fields (version, type, tag, bodySize), then bodySize bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velorin::testing {

inline constexpr std::size_t kWireHeaderSize = 16;

struct WireHeader {
    uint32_t version = 5;
    uint32_t type = 0;
    uint32_t tag = 0;
    uint32_t bodySize = 0;
};

struct WireMessage {
    WireHeader header;
    std::vector<uint8_t> body;
};

// Header (bodySize = body length) followed by the body.
std::vector<uint8_t> packMessage(uint32_t type, std::span<const uint8_t> body, uint32_t tag = 0, uint32_t version = 5);
std::vector<uint8_t> packHeader(const WireHeader& header);
// Nothing when fewer than 16 bytes are given.
std::optional<WireHeader> readHeader(std::span<const uint8_t> bytes);

}  // namespace velorin::testing
