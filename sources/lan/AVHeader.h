// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The phone links' message frame: a 16-byte header of four big-endian
// unsigned 32-bit fields, then bodySize bytes of body.

#include <cstdint>
#include <span>
#include <vector>

namespace velorin {

// Message numbers shared by the TCP and USB phone links.
enum class LinkMessageType : uint32_t {
    hello = 200,
    h264 = 202,
    adjust = 600,
    doubleCamera = 700,
    hdInfo = 800,
};

struct AVHeader {
    uint32_t version = 0;
    uint32_t type = 0;
    uint32_t tag = 0;
    uint32_t bodySize = 0;
};

inline constexpr std::size_t kAVHeaderSize = 16;
inline constexpr uint32_t kAVVersion = 5;

// The four fields of the first 16 bytes; all 0 when fewer are given.
AVHeader readAVHeader(std::span<const uint8_t> data);
// Header (version 5, `type`, tag 0, bodySize = body length) and the body.
std::vector<uint8_t> packAVMessage(std::span<const uint8_t> body, uint32_t type);

}  // namespace velorin
