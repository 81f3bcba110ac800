// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/CellPictures.h"

#include <QPainterPath>

#include "ui/base/QD_Color.h"

namespace velorin::ui {

// Draws the layers of a cell's picture about a common centre, with the painter's state saved and
// restored around the drawing. The frame is a filled shape, not an outline, so it has to be drawn
// before the picture that covers its middle. Pictures either fill the box or are fitted into it
// through fittedRect, and both are clipped to the box's rounded corners.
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

namespace {

// Where a picture of `size` lies fitted into the box about `centre`.
QRectF fittedRect(QPointF centre, QSizeF size) {
    // Small pictures are enlarged as well. A 1920 x 1080 picture becomes 88 x 49.5, and a square
    // one 52 x 52.
    size.scale(kPictureSize, Qt::KeepAspectRatio);
    return centredRect(centre, size);
}

}  // namespace

void drawFittedPicture(QPainter& painter, QPointF centre, const QPixmap& picture) {
    if (picture.isNull()) return;
    painter.save();
    // The clip follows the whole box, not the fitted picture, so a 52-wide square in the middle
    // keeps its sharp corners.
    painter.setClipPath(roundedRectPath(centredRect(centre, kPictureSize), kCellRadius));
    // The target is worked out in device-independent units, but the source rectangle counts real
    // pixels: 200 x 100 pixels at ratio 2 fit as 88 x 44 and are still read whole.
    painter.drawPixmap(fittedRect(centre, picture.deviceIndependentSize()), picture,
                       QRectF(QPointF(0, 0), QSizeF(picture.size())));
    painter.restore();
}

void drawFittedCellPicture(QPainter& painter, QPointF centre, const QImage& picture) {
    // A null image gets the placeholder here, while drawFittedPicture leaves the place empty.
    if (picture.isNull()) {
        drawCellPicture(painter, centre, picture);
        return;
    }
    painter.save();
    painter.setClipPath(roundedRectPath(centredRect(centre, kPictureSize), kCellRadius));
    painter.drawImage(fittedRect(centre, QSizeF(picture.size())), picture);
    painter.restore();
}

}  // namespace velorin::ui
