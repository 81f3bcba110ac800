// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/BackgroundEndedNotice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {
namespace {

constexpr int kEndedInset = 16;  // from the preview's bottom and sides
constexpr int kEndedMaxWidth = 480;
constexpr int kEndedPadding = 12;
constexpr qreal kEndedRadius = 8;

}  // namespace

BackgroundEndedNotice::BackgroundEndedNotice(BackgroundsModel& backgrounds, QWidget* canvas)
    : QWidget(canvas), backgrounds_(&backgrounds) {
    setObjectName(QStringLiteral("backgroundEndedNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kEndedPadding, kEndedPadding, kEndedPadding, kEndedPadding);
    text_ = textLabel(Resources::text("background_window_closed"), ui::font(TextStyle::body), QD_Color::qd_white(),
                      this);
    text_->setObjectName(QStringLiteral("backgroundEndedText"));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    row->addWidget(text_, 1);
    connect(&backgrounds, &BackgroundsModel::backgroundEndedChanged, this, &BackgroundEndedNotice::follow);
    canvas->installEventFilter(this);
    follow();
}

void BackgroundEndedNotice::follow() {
    const bool ended = backgrounds_ && backgrounds_->backgroundEnded();
    setVisible(ended);
    if (ended) {
        place();
        raise();
    }
}

bool BackgroundEndedNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return false;
}

void BackgroundEndedNotice::place() {
    const QWidget* canvas = parentWidget();
    const int width = std::min(kEndedMaxWidth, canvas->width() - 2 * kEndedInset);
    if (width < 1) return;
    const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
    setGeometry((canvas->width() - width) / 2, canvas->height() - kEndedInset - height, width, height);
}

void BackgroundEndedNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kEndedRadius, kEndedRadius);
    painter.fillPath(shape, QD_Color::qd_black_2());
}

}  // namespace velorin::ui
