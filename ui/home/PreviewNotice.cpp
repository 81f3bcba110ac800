// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/PreviewNotice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "ui/base/QD_Color.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {
namespace {

constexpr int kNoticeInset = 16;  // from the preview's edge and sides
constexpr int kNoticeGap = 8;     // between notices of one edge
constexpr int kNoticePadding = 12;
constexpr int kNoticeStripe = 4;  // the warning colour down its left side
constexpr qreal kNoticeRadius = 8;

}  // namespace

PreviewNotice::PreviewNotice(QWidget* over, Edge edge, int maxWidth)
    : QWidget(over->parentWidget()),
      over_(over),
      edge_(edge),
      maxWidth_(maxWidth),
      stripe_(QD_Color::named("WarningText")) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(kNoticePadding + kNoticeStripe, kNoticePadding, kNoticePadding, kNoticePadding);
    row_->setSpacing(kNoticePadding);
    text_ = textLabel(QString(), ui::font(TextStyle::body), QD_Color::qd_white(), this);
    text_->setWordWrap(true);
    row_->addWidget(text_, 1);
    over_->installEventFilter(this);
}

void PreviewNotice::showNotice(bool shown) {
    const bool appears = shown && isHidden();
    setVisible(shown);
    // Raised only as it appears, so a notice that changes its words keeps its place.
    if (appears) raise();
    // The others of its edge make room for it, or take its place.
    for (PreviewNotice* notice : edgeNotices()) notice->place();
}

bool PreviewNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == over_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) place();
    return false;
}

std::vector<PreviewNotice*> PreviewNotice::edgeNotices() const {
    std::vector<PreviewNotice*> notices;
    for (QObject* child : parentWidget()->children()) {
        auto* notice = qobject_cast<PreviewNotice*>(child);
        if (notice && notice->over_ == over_ && notice->edge_ == edge_) notices.push_back(notice);
    }
    return notices;
}

QSize PreviewNotice::sizeOver(const QRect& area) const {
    const int width = std::min(maxWidth_, area.width() - 2 * kNoticeInset);
    return {width, layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height()};
}

void PreviewNotice::place() {
    const QRect area = over_->geometry();
    if (isHidden() || area.isEmpty()) return;
    // Past the shown notices before it, each sized as it places itself.
    int fromEdge = kNoticeInset;
    for (const PreviewNotice* notice : edgeNotices()) {
        if (notice == this) break;
        if (!notice->isHidden()) fromEdge += notice->sizeOver(area).height() + kNoticeGap;
    }
    const QSize size = sizeOver(area);
    if (size.width() < 1) return;
    const int top = edge_ == Edge::top ? area.y() + fromEdge : area.bottom() + 1 - fromEdge - size.height();
    setGeometry(area.x() + (area.width() - size.width()) / 2, top, size.width(), size.height());
}

void PreviewNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kNoticeRadius, kNoticeRadius);
    painter.fillPath(shape, QD_Color::qd_black_2());
    painter.setClipPath(shape);
    painter.fillRect(QRect(0, 0, kNoticeStripe, height()), stripe_);
}

void PreviewNotice::setStripe(const QColor& colour) {
    stripe_ = colour;
    update();
}

}  // namespace velorin::ui
