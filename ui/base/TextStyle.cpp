// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/base/TextStyle.h"

#include <cmath>

namespace velorin::ui {

// Maps each text style to its size and builds fonts from it: `font` looks the size up and hands it
// to `systemFont`, which applies it as a pixel size in the one shared family.
double pointSize(TextStyle style) {
    switch (style) {
        case TextStyle::largeTitle: return 26;
        case TextStyle::title: return 22;
        case TextStyle::title2: return 17;
        case TextStyle::title3: return 15;
        case TextStyle::body: return 13;
        case TextStyle::callout: return 12;
        case TextStyle::footnote: return 10;
        case TextStyle::caption: return 10;
    }
    return 13;
}

const char* fontFamily() { return "DejaVu Sans"; }

QFont systemFont(double points, QFont::Weight weight) {
    QFont f(QString::fromLatin1(fontFamily()));
    // Rounds to whole pixels, so 12.5 gives 13, and stays at 1 or more, as Qt refuses a pixel size
    // of zero or less.
    f.setPixelSize(std::max(1, int(std::lround(points))));
    f.setWeight(weight);
    return f;
}

QFont font(TextStyle style, QFont::Weight weight) { return systemFont(pointSize(style), weight); }

}  // namespace velorin::ui
