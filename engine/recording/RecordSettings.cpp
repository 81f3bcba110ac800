// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/recording/RecordSettings.h"

#include <algorithm>
#include <cmath>

namespace velorin {

RecordSize recordSizeForResolution(const std::string& resolution) {
    if (resolution == "1080") return {1920, 1080};
    if (resolution == "4K") return {3840, 2160};
    return {1280, 720};
}

RecordSize recordSizeForFrame(const RecordSize& chosen, int frameWidth, int frameHeight) {
    if (frameWidth <= 0 || frameHeight <= 0) return chosen;
    const double wide = double(chosen.height) * frameWidth / frameHeight;
    // A 1080x1920 frame at 1280x720 gives wide = 405, halved and rounded to 203, so a width of
    // 406; the limits there are 180 and 2560, and `& ~1` keeps the lower one even.
    const int width = 2 * int(std::lround(wide / 2));
    return {std::clamp(width, (chosen.height / 4) & ~1, 2 * chosen.width), chosen.height};
}

}  // namespace velorin
