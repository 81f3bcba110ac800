// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a background choice shows.
#include <cstdint>

namespace velorin {

enum class BackgroundType : int64_t { none = 0, image = 1, video = 2, app_window = 3, webbrowser = 4 };

}  // namespace velorin
