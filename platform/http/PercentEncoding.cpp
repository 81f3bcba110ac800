// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/http/PercentEncoding.h"

namespace velorin::http {
namespace {

// Both public functions share one byte-by-byte encoder and differ only in the test they pass it:
// one lists what to keep, the other what to encode. Multi-byte characters are therefore encoded
// per byte, C3 A9 as %C3%A9.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

template <class Keep>
std::string encode(std::string_view text, Keep keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that c >> 4 stays within 0..15 for bytes from 0x80 up.
    for (unsigned char c : text) {
        if (keep(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string percentEncode(std::string_view text, std::string_view alsoKeep) {
    return encode(text, [&](unsigned char c) {
        return unreserved(c) || alsoKeep.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

std::string percentEncodeOnly(std::string_view text, std::string_view encoded) {
    return encode(text, [&](unsigned char c) { return encoded.find(static_cast<char>(c)) == std::string_view::npos; });
}

}  // namespace velorin::http
