// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lan/AsUTF8String.h"

namespace velorin {

// Walks the bytes one sequence at a time: the lead byte gives the count of continuation bytes,
// their low six bits build the code point, and its value is checked last. Empty input gives an
// empty string, not nothing.
std::optional<std::string> asUTF8String(std::span<const uint8_t> bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const uint8_t lead = bytes[i];
        std::size_t extra;
        uint32_t cp;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07;
        } else {
            return std::nullopt;
        }
        // Keeps the reads below in range: E2 82 at the end leaves 2 bytes for extra = 2, so it
        // fails.
        if (n - i <= extra) return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        // Indexed by extra; C0 80 decodes to 0, below 0x80, and is refused.
        static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        i += extra + 1;
    }
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace velorin
