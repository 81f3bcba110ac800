// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/CustomThumb.h"

#include <QPen>

#include <algorithm>

#include "ui/sliders/SliderShapes.h"
#include "ui/sliders/SoftShadow.h"
#include "ui/tools/HexColour.h"

namespace velorin::ui {
namespace {

// Paints the slider's knob in three layers, shadow, fill and ring, from one shared set of colours.
// The ring's width here and the shadow's radius and offset are also summed in overhang() in the
// header, so a change to one needs the other.
struct Look {
    QColor idle = hexColour("616161");
    QColor hovered = hexColour("BCBCBC");
    QColor ring = hexColour("15AFEB");
    ShadowLook shadow{[] {
                          QColor c = hexColour("00B6F8");
                          c.setAlphaF(0.2f);
                          return c;
                      }(),
                      2,
                      {0, 1.5}};
};

// Built on the first draw and kept, so the hexadecimal text is not parsed again on each repaint.
const Look& look() {
    static const Look colours;
    return colours;
}

}  // namespace

void CustomThumb::draw(QPainter& painter, const QRectF& frame, const ThumbState& state) const {
    const Look& l = look();
    constexpr double ringWidth = 2;
    // The ring is stroked on the circle in the frame, half of it outside.
    const double side = std::min(frame.width(), frame.height());
    // The ring stays a circle even in an oblong frame, where the fill below takes the capsule of
    // the whole frame.
    const QRectF circle = centredRect(frame.center(), {side, side});
    // The shadow is cast from the ring's outer edge: a 16-wide circle with a ring of 2 gives a
    // shape 18 wide.
    paintCapsuleShadow(painter, circle.adjusted(-ringWidth / 2, -ringWidth / 2, ringWidth / 2, ringWidth / 2),
                       l.shadow);
    painter.fillPath(capsulePath(frame), state.hovered ? l.hovered : l.idle);
    QPen pen(l.ring, ringWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Stroked last, so the ring's inner half covers the edge of the fill.
    painter.strokePath(capsulePath(circle), pen);
}

}  // namespace velorin::ui
