// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/NSFTextField.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>

#include <atomic>
#include <cmath>
#include <utility>

namespace velorin::ui {
namespace {

// Keeps a line edit's margins, colours and focus ring in step with its cell, and reduces focus,
// typing and Return to editing sessions. Resizes, font or style changes and setCell all end in
// refreshCell, which recomputes the margins; the colour setters work through the palette. Gaining
// focus or typing while focused sets editing_, and endEditing clears it and reports the end once.
// The switch for the rings is one atomic shared by the whole process.
std::atomic<bool>& ringsDisabled() {
    static std::atomic<bool> disabled{false};
    return disabled;
}

}  // namespace

// The palette's Base is remembered before applyColours can make it transparent, so turning the
// background off and on again brings the colour back. textEdited fires for the user's edits but
// not for setText, so filling the field from code opens no session.
NSFTextField::NSFTextField(QWidget* parent) : QLineEdit(parent), backgroundColor_(palette().color(QPalette::Base)) {
    setFrame(true);
    applyColours();
    connect(this, &QLineEdit::textEdited, this, [this] {
        // Typing after Return opens a new editing session.
        if (hasFocus()) editing_ = true;
    });
}

void NSFTextField::setFocusRingsDisabled(bool disabled) { ringsDisabled() = disabled; }
bool NSFTextField::focusRingsDisabled() { return ringsDisabled(); }

void NSFTextField::setCell(const NSFTextFieldCell& cell) {
    cell_ = cell;
    refreshCell();
}

void NSFTextField::refreshCell() {
    if (paddingApplies()) {
        setTextMargins(int(std::lround(cell_.paddingLeft)), 0, int(std::lround(cell_.paddingRight)), 0);
    } else {
        setTextMargins(0, 0, 0, 0);
    }
    update();
}

bool NSFTextField::paddingApplies() const {
    const int frame = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
    // At height 24 with a frame of 2 and a font 16 high, 20 - 16 leaves 4 and the paddings apply;
    // at height 20 nothing is left and they are dropped.
    const int area = height() - 2 * frame;
    return area - fontMetrics().height() > 0;
}

void NSFTextField::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    applyColours();
}

void NSFTextField::setBackgroundColor(const QColor& colour) {
    backgroundColor_ = colour;
    applyColours();
}

void NSFTextField::setTextColor(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::Text, colour);
    setPalette(p);
}

void NSFTextField::applyColours() {
    QPalette p = palette();
    p.setColor(QPalette::Base, drawsBackground_ ? backgroundColor_ : QColor(Qt::transparent));
    setPalette(p);
    update();
}

bool NSFTextField::drawsOwnFocusRing() const {
    return hasFocus() && !focusRingsDisabled() && cell_.focusEnable && cell_.focusRadius != 0;
}

void NSFTextField::initStyleOption(QStyleOptionFrame* option) const {
    QLineEdit::initStyleOption(option);
    // The style draws its own ring only when the cell leaves the ring to it.
    const bool styleRing = !focusRingsDisabled() && cell_.focusEnable && cell_.focusRadius == 0;
    if (!styleRing) option->state &= ~QStyle::State_HasFocus;
}

void NSFTextField::paintEvent(QPaintEvent* event) {
    if (drawsBackground_ && !hasFrame()) {
        // This painter has to end before the base class opens its own on the same widget, hence
        // the narrow scope.
        QPainter fill(this);
        fill.fillRect(rect(), backgroundColor_);
    }
    QLineEdit::paintEvent(event);
    if (!drawsOwnFocusRing()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ring;
    const qreal r = cell_.focusRadius;
    // The pen is 2 wide and centred on the path, so the inset of 1 puts its outer edge on the
    // widget's edge, uncut.
    ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), r, r);
    QColor colour = palette().color(QPalette::Highlight);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ring);
}

void NSFTextField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    refreshCell();
}

void NSFTextField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) refreshCell();
}

void NSFTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    const bool back = event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
    // The exchange stands first so that the flag is cleared whatever the reason for the focus.
    if (std::exchange(focusWentWithWindow_, false) && back) return;  // the open session goes on
    editing_ = true;
    onFocusChange(true);
}

void NSFTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        focusWentWithWindow_ = true;
        return;
    }
    endEditing();
}

void NSFTextField::keyPressEvent(QKeyEvent* event) {
    // The base class goes first, so returnPressed handlers run before the session's end is
    // reported.
    QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) endEditing();
}

void NSFTextField::endEditing() {
    if (!editing_) return;
    // Cleared before the callback: if that moves the focus away, the nested endEditing finds no
    // session and reports nothing twice.
    editing_ = false;
    onFocusChange(false);
}

}  // namespace velorin::ui
