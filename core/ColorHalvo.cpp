// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ColorHalvo.h"

#include <algorithm>
#include <random>

namespace velorin::ColorHalvo {

// Builds colours by scaling byte-sized channels to the range 0 to 1, and defines the palette
// functions by expanding the header's list.
Color colorWithHexValue(std::uint32_t rgb) {
    return Color{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
}

std::function<Color(std::uint32_t)> hexColor() { return colorWithHexValue; }

double checkedNum(double value) { return std::clamp(value, 0.0, 255.0); }

std::function<Color(double, double, double, double)> rgbaColor() {
    return [](double r, double g, double b, double a) {
        return Color{checkedNum(r) / 255.0, checkedNum(g) / 255.0, checkedNum(b) / 255.0, std::clamp(a, 0.0, 1.0)};
    };
}

Color RandomColor() {
    // Each thread seeds its own engine on first use, so concurrent calls need no lock.
    static thread_local std::mt19937 engine(std::random_device{}());
    std::uniform_int_distribution<int> step(0, 255);
    return Color{step(engine) / 255.0, step(engine) / 255.0, step(engine) / 255.0, 1.0};
}

// The hex value yields an opaque colour, so the opacity is written over it afterwards.
// HX_LineColor becomes 239/255 in all three channels with alpha 0.2.
#define VELORIN_DEFINE_THEME_COLOR(name, rgb, opacity) \
    Color name() {                                   \
        Color c = colorWithHexValue(rgb);            \
        c.alpha = opacity;                           \
        return c;                                    \
    }
VELORIN_THEME_COLORS(VELORIN_DEFINE_THEME_COLOR)
#undef VELORIN_DEFINE_THEME_COLOR

}  // namespace velorin::ColorHalvo
