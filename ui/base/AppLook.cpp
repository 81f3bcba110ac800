// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/base/AppLook.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "ui/base/QD_Color.h"
#include "ui/base/TextStyle.h"

namespace velorin::ui {

// Builds a dark palette role by role and installs it on the application together with the Fusion
// style and the body font. Active and inactive windows get the same colours, so a window looks the
// same when it loses focus. The disabled group is filled separately with dimmed text and a muted
// highlight.
QPalette darkPalette() {
    QPalette p;
    const QColor white = QD_Color::qd_white();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, QD_Color::qd_black_1());
        p.setColor(group, QPalette::WindowText, white);
        p.setColor(group, QPalette::Base, QD_Color::qd_black_2());
        p.setColor(group, QPalette::AlternateBase, QD_Color::qd_black_3());
        p.setColor(group, QPalette::Text, white);
        p.setColor(group, QPalette::Button, QD_Color::qd_black_2());
        p.setColor(group, QPalette::ButtonText, white);
        p.setColor(group, QPalette::BrightText, white);
        p.setColor(group, QPalette::Highlight, QD_Color::qd_brand());
        p.setColor(group, QPalette::HighlightedText, white);
        p.setColor(group, QPalette::PlaceholderText, QD_Color::qd_white_1());
        p.setColor(group, QPalette::ToolTipBase, QD_Color::qd_black_2());
        p.setColor(group, QPalette::ToolTipText, white);
        p.setColor(group, QPalette::Link, QD_Color::qd_brand());
        p.setColor(group, QPalette::Light, QD_Color::qd_black_3());
        p.setColor(group, QPalette::Midlight, QD_Color::qd_black_3());
        p.setColor(group, QPalette::Mid, QD_Color::qd_black_2());
        p.setColor(group, QPalette::Dark, QD_Color::qd_black());
        p.setColor(group, QPalette::Shadow, QD_Color::qd_black());
    }
    // This group sets fewer roles than the loop above; a role left out here keeps the value a
    // default-constructed QPalette has for it, not the dark one.
    const QColor dimmed = QD_Color::qd_white_3();
    p.setColor(QPalette::Disabled, QPalette::Window, QD_Color::qd_black_1());
    p.setColor(QPalette::Disabled, QPalette::Base, QD_Color::qd_black_2());
    p.setColor(QPalette::Disabled, QPalette::Button, QD_Color::qd_black_2());
    p.setColor(QPalette::Disabled, QPalette::WindowText, dimmed);
    p.setColor(QPalette::Disabled, QPalette::Text, dimmed);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, dimmed);
    // A selection in a disabled widget loses the brand colour, so it doesn't look active.
    p.setColor(QPalette::Disabled, QPalette::Highlight, QD_Color::qd_black_3());
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, dimmed);
    return p;
}

void applyAppLook(QApplication& app) {
    // The style goes first because changing it can reset the application's palette. The
    // application takes ownership of the created style.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(darkPalette());
    app.setFont(font(TextStyle::body));
}

}  // namespace velorin::ui
