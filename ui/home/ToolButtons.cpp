// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/ToolButtons.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"

namespace velorin::ui {

// Builds the toolbar's buttons by handing QDButton a paint callback that picks its picture or
// colour from the current flags at each paint. Nothing is cached here, so a change of state shows
// with the next repaint. Picture buttons share drawCentred, and state buttons take their resource
// name from this function unless a fixed name replaces it.
std::string toolIconName(bool hovered, bool pressed, std::string_view name) {
    const char* state = hovered ? "_hover" : pressed ? "_press" : "_normal";
    return "ic_tool_" + std::string(name) + state;
}

void drawCentred(QPainter& p, const QRect& r, const QPixmap& picture) {
    // Measured in logical units: a 48-pixel pixmap at ratio 2 counts as 24 and exactly fills a
    // 24-wide button.
    const QSizeF s = picture.deviceIndependentSize();
    p.drawPixmap(QPointF(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2), picture);
}

QDButton* plainToolButton(TintedIcon icon, QDButton::Action action, QSize size, QWidget* parent,
                          std::function<bool(bool)> lit) {
    // Both callbacks move into the paint lambda and live as long as it does. `lit` is called
    // without a test, so it must not be empty.
    auto* button = new QDButton(
        std::move(action),
        [icon = std::move(icon), lit = std::move(lit)](QPainter& p, const QRect& r, bool hovered, bool) {
            drawCentred(p, r, icon(lit(hovered) ? QD_Color::qd_white() : QD_Color::qd_white_1()));
        },
        parent);
    button->setFixedSize(size);
    return button;
}

QDButton* linkButton(const QString& text, QDButton::Action action, int vertical, QWidget* parent) {
    const QFont font = ui::font(TextStyle::body);
    auto* button = new QDButton(
        std::move(action),
        [text, font](QPainter& p, const QRect& r, bool hovered, bool) {
            p.setFont(font);
            p.setPen(hovered ? QD_Color::qd_brand_1() : QD_Color::qd_brand());
            p.drawText(r, Qt::AlignCenter, text);
        },
        parent);
    const QFontMetrics metrics(font);
    // The text is centred, so the 4 extra leave 2 on each side.
    button->setFixedSize(metrics.horizontalAdvance(text) + 4, metrics.height() + vertical);
    return button;
}

StateToolButton::StateToolButton(std::string name, Action action, QSize size, QWidget* parent,
                                 std::function<std::string()> fixed)
    : QDButton(std::move(action), {}, parent), name_(std::move(name)), fixed_(std::move(fixed)) {
    setFixedSize(size);
    // Set in the body, not passed to the base, because picture() reads name_ and fixed_, which do
    // not exist yet while the base is constructed.
    setLabel([this](QPainter& p, const QRect& r, bool, bool) { drawCentred(p, r, Resources::asset(picture())); });
}

std::string StateToolButton::picture() const {
    // Asked anew on each call, so the fixed picture can come and go over the button's life.
    std::string shown = fixed_ ? fixed_() : std::string();
    return shown.empty() ? toolIconName(hovered(), pressed(), name_) : shown;
}

}  // namespace velorin::ui
