// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's font table. Sizes are points of the layout, which are
// device-independent pixels, so fonts are sized in pixels: a 13-point body
// text is 13 pixels high whatever the screen's DPI setting says.

#include <QFont>

namespace velorin::ui {

enum class TextStyle { largeTitle, title, title2, title3, body, callout, footnote, caption };

// The size of a style in points: 26, 22, 17, 15, 13, 12, 10, 10.
double pointSize(TextStyle style);

// The application font in `style`.
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);

// The application font at `points`.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

// The family every view uses ("DejaVu Sans", shipped by fonts-dejavu-core).
const char* fontFamily();

}  // namespace velorin::ui
