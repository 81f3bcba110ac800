// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/SoftShadow.h"

#include "ui/sliders/SliderShapes.h"

namespace velorin::ui {

void paintCapsuleShadow(QPainter& painter, const QRectF& capsule, const ShadowLook& look) {
    constexpr int layers = 4;
    const QRectF base = capsule.translated(look.offset);
    // Layers stacked at a / n each come to about a where all overlap.
    QColor layer = look.colour;
    layer.setAlphaF(look.colour.alphaF() / layers);
    for (int i = 0; i < layers; ++i) {
        // From radius outside the outline to radius inside it.
        const double grow = look.radius * (1.0 - 2.0 * (i + 0.5) / layers);
        const QRectF r = base.adjusted(-grow, -grow, grow, grow);
        if (r.width() > 0 && r.height() > 0) painter.fillPath(capsulePath(r), layer);
    }
}

}  // namespace velorin::ui
