// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/CellPictures.h"

#include <QPainterPath>

#include "ui/shell/QD_Color.h"

namespace velorin::ui {

namespace {

QPainterPath rounded(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kCellRadius, kCellRadius);
    return path;
}

}  // namespace

QRectF centred(QPointF centre, QSizeF size) {
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

void drawSelectionFrame(QPainter& painter, QPointF centre, double opacity) {
    if (opacity <= 0) return;
    painter.save();
    painter.setOpacity(opacity);
    painter.fillPath(rounded(centred(centre, kFrameSize)), QD_Color::qd_brand());
    painter.restore();
}

void drawCellPicture(QPainter& painter, QPointF centre, const QImage& picture) {
    const QRectF box = centred(centre, kPictureSize);
    painter.save();
    painter.setClipPath(rounded(box));
    if (picture.isNull())
        painter.fillRect(box, QD_Color::qd_black_3());
    else
        painter.drawImage(box, picture);
    painter.restore();
}

void drawFittedPicture(QPainter& painter, QPointF centre, const QPixmap& picture) {
    if (picture.isNull()) return;
    const QRectF box = centred(centre, kPictureSize);
    QSizeF size = picture.deviceIndependentSize();
    size.scale(kPictureSize, Qt::KeepAspectRatio);
    painter.save();
    painter.setClipPath(rounded(box));
    painter.drawPixmap(centred(centre, size), picture, QRectF(QPointF(0, 0), QSizeF(picture.size())));
    painter.restore();
}

}  // namespace velorin::ui
