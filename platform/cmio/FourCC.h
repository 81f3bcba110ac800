// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Four-character codes and hardware property addresses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/media/PixelFormat.h"

namespace velorin::cmio {

using FourCharCode = uint32_t;
using media::fourCC;

// The code whose bytes are the four characters of `text`, the first the most
// significant. Any text that is not four printable ASCII characters prints a
// line and gives '????'.
FourCharCode fourCharCode(std::string_view text);
// The four bytes of `code` as text; nothing when a byte is 128 or above.
std::optional<std::string> fourCharText(FourCharCode code);

namespace scope {
constexpr FourCharCode global = fourCC("glob");
constexpr FourCharCode any = fourCC("****");
constexpr FourCharCode input = fourCC("inpt");
constexpr FourCharCode output = fourCC("outp");
constexpr FourCharCode playThrough = fourCC("ptru");
}  // namespace scope

namespace element {
constexpr uint32_t main = 0;
constexpr uint32_t any = 0xFFFFFFFFu;
}  // namespace element

namespace selector {
constexpr FourCharCode devices = fourCC("dev#");   // system object: device ids
constexpr FourCharCode deviceUID = fourCC("uid ");  // device: its unique (legacy) id
constexpr FourCharCode streams = fourCC("stm#");   // device: stream ids in order
constexpr FourCharCode name = fourCC("lnam");      // device or stream: localized name
}  // namespace selector

struct PropertyAddress {
    FourCharCode selector = 0;
    FourCharCode scope = scope::global;
    uint32_t element = element::main;
};

}  // namespace velorin::cmio
