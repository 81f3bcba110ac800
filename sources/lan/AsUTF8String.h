// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velorin {

// The bytes as UTF-8 text; nothing when they are not valid UTF-8 (overlong
// forms, surrogates and values past U+10FFFF are invalid).
std::optional<std::string> asUTF8String(std::span<const uint8_t> bytes);

}  // namespace velorin
