// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the update service's answer, which is outside data: no I/O here,
// every value checked before it is used.
//
// An answer counts when its status is 200 and its body is a JSON object; the
// object is printed to standard output as a JSON dump with every control
// character escaped (never the raw body). "publishTime" and "productVersion"
// are taken when they are texts, "description" when it is a text in strict
// Base64 whose bytes are strict UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/settings/models/ProductTimeline.h"

namespace velorin::ui {

// The release of a complete exchange, or nothing (logged as the update check
// logs: "Get update info statusCode should be 200, but is <code>",
// "Update error:<why>").
std::optional<ProductTimeline> readUpdateAnswer(long status, const std::string& body);

// Standard Base64 with nothing ignored: only the 64 letters, "=" padding at
// the end alone, a length that is a multiple of four. Then strict UTF-8
// (no overlong forms, surrogates or values past U+10FFFF). Nothing when
// either fails.
std::optional<std::string> decodeReleaseNotes(std::string_view base64);

// A whole text that is an optional "+" and at least one digit, fitting 64
// bits unsigned; a "-" is allowed only before digits that are all zero.
std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text);

}  // namespace velorin::ui
