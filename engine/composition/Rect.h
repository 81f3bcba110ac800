// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A rectangle in floating-point coordinates (origin top left).

namespace velorin {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace velorin
