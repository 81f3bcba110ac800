// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/Popover.h"

#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "platform/log/Log.h"
#include "ui/base/QD_Color.h"
#include "ui/widgets/OutsidePressRelay.h"
#include "ui/widgets/PopupPlacement.h"

namespace velorin::ui {

// Keeps a popup window beside its anchor widget and reports back when it goes away. A flag passed
// to follow() leads to present(), which sizes, places and shows it, or to hide(). While shown it
// filters the events of the anchor's window, so a move or resize runs place() again. hideEvent()
// ends that watch and runs the hidden callback; present() runs the callback itself when there is
// nothing to show.
QColor Popover::materialBackdrop() {
    // The dark popover material (qd_black_2) with qd_black_3 at 0.3 over it.
    const QColor& material = QD_Color::qd_black_2();
    const QColor& tint = QD_Color::qd_black_3();
    // Rounds each channel's weighted sum: 20 under 40 gives 14 + 12 = 26.
    auto mix = [](int a, int b) { return int(std::lround(a * 0.7 + b * 0.3)); };
    return QColor(mix(material.red(), tint.red()), mix(material.green(), tint.green()),
                  mix(material.blue(), tint.blue()));
}

Popover::Popover(QWidget* anchor, Side side, std::function<void()> hidden, QPointF unitPoint)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint),
      anchor_(anchor),
      side_(side),
      hidden_(std::move(hidden)),
      unitPoint_(unitPoint),
      backdrop_(materialBackdrop()) {
    setAttribute(Qt::WA_DeleteOnClose, false);
}

Popover::~Popover() {
    // Hidden here because hideEvent() must still reach this class; in the base destructor the
    // override and hidden_ are already gone.
    if (isVisible()) hide();
}

void Popover::setBackdrop(const QColor& colour) {
    backdrop_ = colour;
    update();
}

void Popover::present() {
    adjustSize();
    // A window of no size is never mapped, and Qt keeps it unmapped after it
    // has grown: such a popover is not shown, and its flag goes back.
    if (sizeHint().expandedTo(minimumSize()).isEmpty()) {
        log::error("Popover " + objectName().toStdString() + " has nothing to show; not opened");
        if (hidden_) hidden_();
        return;
    }
    // Placed before show(), so it does not appear first at an old position.
    place();
    show();
    raise();
}

void Popover::place() {
    if (!anchor_) return;
    setGeometry(popupGeometry(*anchor_, anchor_->rect(), sizeHint().expandedTo(minimumSize()),
                              side_ == Side::below ? PopupSide::below : PopupSide::above, unitPoint_, kGap));
}

void Popover::follow(bool shown) {
    if (shown && !isVisible()) present();
    if (!shown && isVisible()) hide();
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), backdrop_);
    p.setPen(QD_Color::qd_black_3());
    // One less each way keeps the outline inside: at 100 wide it runs from column 0 to 99.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void Popover::mousePressEvent(QMouseEvent* event) {
    // The anchor press is marked first, since QWidget's handler closes a popup on an outside
    // press.
    if (!anchorPressGoesOn_) OutsidePressRelay::markAnchorPress(*this, *event, OutsidePressRelay::globalArea(anchor_));
    QWidget::mousePressEvent(event);
}

void Popover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (anchorWindow_ || !anchor_) return;
    anchorWindow_ = anchor_->window();
    anchorWindow_->installEventFilter(this);
}

void Popover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (anchorWindow_) anchorWindow_->removeEventFilter(this);
    anchorWindow_.clear();
    if (hidden_) hidden_();
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
    // The window moved under it: it goes along, by its anchor.
    if (watched == anchorWindow_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

}  // namespace velorin::ui
