// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lan/AVHeader.h"

namespace velorin {

namespace {
// Converts between the 16-byte message header and its four fields, shifting byte by byte so that
// the host's byte order does not matter; the bytes 00 00 00 CA read as 202.
uint32_t readBigEndian(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
void writeBigEndian(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}
}  // namespace

AVHeader readAVHeader(std::span<const uint8_t> data) {
    if (data.size() < kAVHeaderSize) return {};
    const uint8_t* p = data.data();
    return {readBigEndian(p), readBigEndian(p + 4), readBigEndian(p + 8), readBigEndian(p + 12)};
}

std::vector<uint8_t> packAVMessage(std::span<const uint8_t> body, uint32_t type) {
    // Sized in full first, so that each field can be written at its offset: a 10-byte body gives
    // 26 bytes, with 00 00 00 0A at 12 to 15.
    std::vector<uint8_t> message(kAVHeaderSize + body.size());
    writeBigEndian(message.data(), kAVVersion);
    writeBigEndian(message.data() + 4, type);
    writeBigEndian(message.data() + 8, 0);
    writeBigEndian(message.data() + 12, static_cast<uint32_t>(body.size()));
    if (!body.empty()) std::copy(body.begin(), body.end(), message.begin() + kAVHeaderSize);
    return message;
}

}  // namespace velorin
