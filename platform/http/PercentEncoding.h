// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Percent-encoding of URL parts (RFC 3986): every byte that is not kept
// becomes "%" and two upper-case hexadecimal digits.

#include <string>
#include <string_view>

namespace velorin::http {

// Keeps the unreserved characters (A-Z a-z 0-9 - . _ ~) and those of
// `alsoKeep`; encodes every other byte, spaces as %20.
std::string percentEncode(std::string_view text, std::string_view alsoKeep = {});

// Encodes exactly the bytes of `encoded` and keeps every other byte.
std::string percentEncodeOnly(std::string_view text, std::string_view encoded);

}  // namespace velorin::http
