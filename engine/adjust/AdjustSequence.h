// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fixed places of the effect stages in the adjust chain; frames pass the
// stages in ascending order.

namespace velorin::AdjustSequence {

inline constexpr int flip = 1;
inline constexpr int rotation = 2;
inline constexpr int filter = 3;
inline constexpr int aiBackground = 4;
inline constexpr int transparency = 6;
inline constexpr int chromaKey = 8;

}  // namespace velorin::AdjustSequence
