// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rectangles in root-window pixels, origin at the top-left of the screen.

namespace velorin::screen {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int maxX() const { return x + width; }
    int maxY() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // Whether `other` lies wholly inside this rectangle (edges included).
    bool contains(const Rect& other) const {
        return other.x >= x && other.y >= y && other.maxX() <= maxX() && other.maxY() <= maxY();
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace velorin::screen
