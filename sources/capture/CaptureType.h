// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

namespace velorin {

// What a ScreenCapture streams. Nothing in the application switches to Window.
enum class CaptureType : int { Display = 0, Window = 1 };

// The window number that stands for the whole display wherever a window is chosen.
constexpr uint32_t kWholeDisplayWindowID = 666666;

}  // namespace velorin
