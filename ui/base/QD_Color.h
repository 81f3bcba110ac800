// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The palette by which every view names its colours: ten named colours of
// palette.json, each read once on first use and the same object afterwards.
// A name the palette lacks logs once and gives black.

#include <QColor>

namespace velorin::ui {

struct QD_Color {
    QD_Color() = delete;
    static const QColor& qd_white();
    static const QColor& qd_white_1();
    static const QColor& qd_white_3();
    static const QColor& qd_brand();
    static const QColor& qd_brand_1();
    static const QColor& qd_black();
    static const QColor& qd_black_1();
    static const QColor& qd_black_2();
    static const QColor& qd_black_3();
    static const QColor& qd_green();

    // A palette colour by name (the ten above or any other palette entry),
    // black when missing; made once per name.
    static QColor named(const char* name);
};

}  // namespace velorin::ui
