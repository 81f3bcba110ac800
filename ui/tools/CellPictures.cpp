// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/CellPictures.h"

#include <QPainterPath>

#include "ui/base/QD_Color.h"

namespace velorin::ui {

void drawSelectionFrame(QPainter& painter, QPointF centre, double opacity) {
    if (opacity <= 0) return;
    painter.save();
    painter.setOpacity(opacity);
    painter.fillPath(roundedRectPath(centredRect(centre, kFrameSize), kCellRadius), QD_Color::qd_brand());
    painter.restore();
}

void drawCellPicture(QPainter& painter, QPointF centre, const QImage& picture) {
    const QRectF box = centredRect(centre, kPictureSize);
    painter.save();
    painter.setClipPath(roundedRectPath(box, kCellRadius));
    if (picture.isNull())
        painter.fillRect(box, QD_Color::qd_black_3());
    else
        painter.drawImage(box, picture);
    painter.restore();
}

void drawFittedPicture(QPainter& painter, QPointF centre, const QPixmap& picture) {
    if (picture.isNull()) return;
    const QRectF box = centredRect(centre, kPictureSize);
    QSizeF size = picture.deviceIndependentSize();
    size.scale(kPictureSize, Qt::KeepAspectRatio);
    painter.save();
    painter.setClipPath(roundedRectPath(box, kCellRadius));
    painter.drawPixmap(centredRect(centre, size), picture, QRectF(QPointF(0, 0), QSizeF(picture.size())));
    painter.restore();
}

}  // namespace velorin::ui
