// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/GenerateUUID.h"

#include <array>
#include <cstdint>
#include <random>

namespace velorin {

// Fills sixteen bytes with random words, overwrites the bits that mark version and variant, then
// prints the bytes as hyphenated hexadecimal.
std::string GenerateUUID::generateUUID() {
    // Drawn from the kernel's generator each time; channels are made rarely.
    std::random_device device;
    std::array<uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t word = device();
        // Splits each 32-bit word into four bytes, lowest first.
        for (std::size_t b = 0; b < 4; ++b) bytes[i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // Keeps six random bits, so the fourth group starts with 8, 9, A or B.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens go before these bytes, making 32 digits plus 4 hyphens.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace velorin
