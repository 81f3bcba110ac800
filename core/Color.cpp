// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Color.h"

#include <cstdint>
#include <string>

namespace velorin {

namespace {
// Turns hexadecimal text into a colour: the text is trimmed, stripped of "#", checked for length,
// gathered into one integer and split into bytes.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<Color> Color::init(std::string_view hex) {
    while (!hex.empty() && isSpace(hex.front())) hex.remove_prefix(1);
    while (!hex.empty() && isSpace(hex.back())) hex.remove_suffix(1);
    std::string digits;
    for (char c : hex) {
        if (c != '#') digits += c;
    }
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        // At most eight digits get here, so the shifts fill 32 bits and lose nothing.
        value = value << 4 | static_cast<uint32_t>(d);
    }
    auto component = [&](int shift) { return static_cast<double>((value >> shift) & 0xff) / 255.0; };
    // Eight digits put red in the top byte: "FF000080" gives red 1 and alpha 128/255, about 0.5.
    // With six, red starts at bit 16 and alpha is fixed at 1.
    if (digits.size() == 8) return Color{component(24), component(16), component(8), component(0)};
    return Color{component(16), component(8), component(0), 1.0};
}

}  // namespace velorin
