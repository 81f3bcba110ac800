// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/Placement.h"

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {

// Compares the region-to-picture ratios of width and height to place a picture without distorting
// it. The larger ratio makes it cover the region, and the surplus is cut from the source; the
// smaller makes it fit, and the destination shrinks instead. Rounded lengths stay between 1 and
// the length available, so neither rectangle becomes empty or overruns its space.
int rounded(double value, int most) { return std::clamp(static_cast<int>(std::lround(value)), 1, most); }

Rect pixels(int x, int y, int width, int height) { return {double(x), double(y), double(width), double(height)}; }

// The part of the picture with the region's shape, centred across, from the top.
Placement filled(int width, int height, int regionWidth, int regionHeight) {
    const double scale = std::max(double(regionWidth) / width, double(regionHeight) / height);
    // A 1920x1080 picture in a 640x480 region has scale 0.444, so 1440x1080 of it is shown,
    // starting at x 240.
    const int shownWidth = rounded(regionWidth / scale, width);
    const int shownHeight = rounded(regionHeight / scale, height);
    return {pixels((width - shownWidth) / 2, 0, shownWidth, shownHeight), pixels(0, 0, regionWidth, regionHeight)};
}

// The whole picture inside the region, centred across, at the top.
Placement fitted(int width, int height, int regionWidth, int regionHeight) {
    const double scale = std::min(double(regionWidth) / width, double(regionHeight) / height);
    // A 720x1280 picture in a 1280x720 region has scale 0.5625 and is drawn 405x720 at x 437.
    const int drawnWidth = rounded(width * scale, regionWidth);
    const int drawnHeight = rounded(height * scale, regionHeight);
    return {pixels(0, 0, width, height), pixels((regionWidth - drawnWidth) / 2, 0, drawnWidth, drawnHeight)};
}

}  // namespace

Placement Placement::of(ElementType type, int width, int height, int regionWidth, int regionHeight) {
    switch (type) {
        case ElementType::background:
            return filled(width, height, regionWidth, regionHeight);
        case ElementType::camera:
            // The test is strict, so a square camera picture fills its region.
            return height > width ? fitted(width, height, regionWidth, regionHeight)
                                  : filled(width, height, regionWidth, regionHeight);
        default:
            return {pixels(0, 0, width, height), pixels(0, 0, regionWidth, regionHeight)};
    }
}

}  // namespace velorin
