// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/FramedTrack.h"

#include "ui/sliders/SliderShapes.h"

namespace velorin::ui {

// Builds the groove that FramedTrack clips to, backs and fills.
TrackDressing grooveDressing(Qt::Orientation orientation) {
    TrackDressing dressing;
    dressing.orientation = orientation;
    dressing.thickness = 3;
    dressing.background = [](QPainter& painter, const QRectF& area, const SliderColors& colors) {
        QColor groove = colors.secondary;
        // Scales the colour's own alpha, so a secondary at 0.5 ends at 0.125.
        groove.setAlphaF(groove.alphaF() * 0.25f);
        painter.fillRect(area, groove);
    };
    // Half the thickness of 3, which makes the ends round.
    dressing.clip = [](const QRectF& area) { return roundedRectPath(area, 1.5); };
    return dressing;
}

}  // namespace velorin::ui
