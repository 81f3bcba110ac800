// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/SliderThumb.h"

#include <QPaintDevice>

#include <cmath>

namespace velorin::ui {

// Paints a thumb from a picture kept per hover state, calling the subclass's draw() only when the
// frame size or pixel ratio differs from the kept one. The margin is not compared, so overhang()
// has to stay constant for a given thumb.
void SliderThumb::paint(QPainter& painter, const QRectF& frame, const ThumbState& state) const {
    if (frame.isEmpty()) return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double margin = std::ceil(overhang());
    Picture& picture = pictures_[state.hovered ? 1 : 0];
    if (picture.image.isNull() || picture.frame != frame.size() || picture.ratio != ratio) {
        const QSizeF logical(frame.width() + 2 * margin, frame.height() + 2 * margin);
        // Rounded up so no edge is cut: a 27 wide frame with margin 3 at ratio 1.5 needs 49.5
        // pixels and gets 50.
        QImage image(QSize(int(std::ceil(logical.width() * ratio)), int(std::ceil(logical.height() * ratio))),
                     QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so that draw() works in logical coordinates at any ratio.
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, QRectF(QPointF(margin, margin), frame.size()), state);
        p.end();
        picture = {frame.size(), ratio, std::move(image)};
    }
    painter.drawImage(QPointF(std::round(frame.left() - margin), std::round(frame.top() - margin)), picture.image);
}

}  // namespace velorin::ui
