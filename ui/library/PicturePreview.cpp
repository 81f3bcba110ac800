// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/PicturePreview.h"

#include <QPainter>

#include "ui/base/QD_Color.h"

namespace velorin::ui {

// Paints one decoded picture on black, scaled to the view with its shape kept and centred afresh
// at each paint.
PicturePreview::PicturePreview(QImage picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRectF PicturePreview::pictureRect() const {
    QSizeF shown = picture_.size();
    // Scales up as well as down: 4000 x 2000 in an 800 x 600 view becomes 800 x 400, placed at 0,
    // 100.
    shown.scale(size(), Qt::KeepAspectRatio);
    return {(width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height()};
}

void PicturePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QD_Color::qd_black());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), picture_);
}

}  // namespace velorin::ui
