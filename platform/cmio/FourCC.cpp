// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/FourCC.h"

#include "platform/log/Log.h"

namespace velorin::cmio {

// Packs four printable characters into a 32-bit code and unpacks a code into text, falling back to
// a fixed code or to nothing when the input does not fit.
FourCharCode fourCharCode(std::string_view text) {
    bool printable = text.size() == 4;
    for (char c : text) printable = printable && c >= 0x20 && c <= 0x7E;
    if (!printable) {
        log::console("FourCharCode: Can't initialize with '" + std::string(text) +
                     "', only printable ASCII allowed. Setting to '?\?\?\?'.");
        return fourCC("?" "?" "?" "?");
    }
    // "dev#" has the bytes 64 65 76 23 in hex and gives 0x64657623.
    return (FourCharCode(uint8_t(text[0])) << 24) | (FourCharCode(uint8_t(text[1])) << 16) |
           (FourCharCode(uint8_t(text[2])) << 8) | FourCharCode(uint8_t(text[3]));
}

std::optional<std::string> fourCharText(FourCharCode code) {
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<uint8_t>(code >> (24 - 8 * i));
        // The check covers only the upper bound, so control bytes, zero included, pass into the
        // text.
        if (byte >= 128) return std::nullopt;
        text[i] = static_cast<char>(byte);
    }
    return text;
}


}  // namespace velorin::cmio
