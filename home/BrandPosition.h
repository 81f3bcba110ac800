// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The corner of the output picture that holds the brand image; stored as text.
#include <optional>
#include <string>
#include <string_view>

namespace velorin {

enum class BrandPosition { leftup, leftdown, rightup, rightdown };

std::string_view rawValue(BrandPosition position);
// Nothing for a text that names no corner.
std::optional<BrandPosition> brandPositionFromRawValue(std::string_view raw);

}  // namespace velorin
