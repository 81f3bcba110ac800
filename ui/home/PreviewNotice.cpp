// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/PreviewNotice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "ui/base/QD_Color.h"

namespace velorin::ui {
namespace {

constexpr int kNoticeInset = 16;  // from the preview's edge and sides
constexpr int kNoticePadding = 12;
constexpr int kNoticeStripe = 4;  // the warning colour down its left side
constexpr qreal kNoticeRadius = 8;

}  // namespace

PreviewNotice::PreviewNotice(QWidget* over, Edge edge, int maxWidth)
    : QWidget(over->parentWidget()), over_(over), edge_(edge), maxWidth_(maxWidth) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(kNoticePadding + kNoticeStripe, kNoticePadding, kNoticePadding, kNoticePadding);
    row_->setSpacing(kNoticePadding);
    over_->installEventFilter(this);
}

void PreviewNotice::showNotice(bool shown) {
    setVisible(shown);
    if (shown) {
        place();
        raise();
    }
}

bool PreviewNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == over_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) place();
    return false;
}

void PreviewNotice::place() {
    const QRect area = over_->geometry();
    if (area.isEmpty()) return;
    const int width = std::min(maxWidth_, area.width() - 2 * kNoticeInset);
    const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
    const int top = edge_ == Edge::top ? area.y() + kNoticeInset : area.bottom() + 1 - kNoticeInset - height;
    setGeometry(area.x() + (area.width() - width) / 2, top, width, height);
}

void PreviewNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kNoticeRadius, kNoticeRadius);
    painter.fillPath(shape, QD_Color::qd_black_2());
    painter.setClipPath(shape);
    painter.fillRect(QRect(0, 0, kNoticeStripe, height()), QD_Color::named("WarningText"));
}

}  // namespace velorin::ui
