// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two kinds of tool button of the home toolbar and its popovers, both
// QDButtons:
//
// - plain: one picture, a mask tinted qd_white while the button is lit
//   (normally: hovered) and qd_white_1 otherwise;
// - state: one of three full-colour pictures "ic_tool_" + name + "_hover",
//   "_press" or "_normal", chosen by the hovered and pressed flags, hovered
//   winning over pressed.
//
// Pictures are drawn at their own size, centred in the button.

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

#include "ui/widgets/QDButton.h"

namespace velorin::ui {

// "ic_tool_" + name + "_hover" / "_press" / "_normal".
std::string toolIconName(bool hovered, bool pressed, std::string_view name);

using TintedIcon = std::function<QPixmap(const QColor& tint)>;

// `lit` says, from the hovered flag, whether the icon takes qd_white.
QDButton* plainToolButton(TintedIcon icon, QDButton::Action action, QSize size, QWidget* parent,
                          std::function<bool(bool hovered)> lit = [](bool hovered) { return hovered; });

class StateToolButton : public QDButton {
    Q_OBJECT

public:
    // `name` is the state name ("mic", "push"); `fixed` may give a picture
    // that stands in for the three state pictures (empty: the state pictures).
    StateToolButton(std::string name, Action action, QSize size, QWidget* parent,
                    std::function<std::string()> fixed = {});

    // The picture shown now.
    std::string picture() const;

private:
    std::string name_;
    std::function<std::string()> fixed_;
};

// A text in the body font, qd_brand_1 while hovered and qd_brand otherwise,
// sized to the text with `vertical` points above and below together.
QDButton* linkButton(const QString& text, QDButton::Action action, int vertical, QWidget* parent);

// Draws `picture` at its own size centred in `rect`.
void drawCentred(QPainter& painter, const QRect& rect, const QPixmap& picture);

}  // namespace velorin::ui
