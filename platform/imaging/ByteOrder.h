// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole numbers stored in picture files, read byte by byte (internal to this
// layer); the caller has checked that the bytes are there.
#include <cstdint>

namespace velorin::imaging::bytes {

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace velorin::imaging::bytes
