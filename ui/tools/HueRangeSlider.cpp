// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/HueRangeSlider.h"

#include <algorithm>
#include <utility>

#include "ui/base/QD_Color.h"
#include "ui/sliders/AxisTrack.h"
#include "ui/sliders/HorizontalRangeSliderStyle.h"
#include "ui/sliders/SliderShapes.h"

namespace velorin::ui {

// Builds the hue board's slider in two steps: the control is created over the caller's binding,
// then given a style put together from a dressed track and a thumb. The thumb paints itself from
// its frame alone, without looking at the thumb state.
void CustomTipThumb::draw(QPainter& painter, const QRectF& frame, const ThumbState&) const {
    // A capsule in a square is a circle, so the shorter side is used for both dimensions; a 16 x
    // 16 frame gives a circle of radius 8.
    const double side = std::min(frame.width(), frame.height());
    painter.fillPath(capsulePath(centredRect(frame.center(), {side, side})), QD_Color::qd_brand());
}

AnyRangeSliderStyle hueRangeSliderStyle() {
    const QColor white = QD_Color::qd_white_1();
    TrackDressing dressing;
    dressing.orientation = Qt::Horizontal;
    dressing.thickness = 6;
    dressing.background = filledView(capsuleMask(), white);
    auto track = std::make_shared<FramedTrack<RangeTrackEnvironment>>(
        std::make_shared<HorizontalRangeTrack>(filledView(capsuleMask(), white), capsuleMask()), std::move(dressing));
    auto thumb = std::make_shared<CustomTipThumb>();
    // One thumb object serves both ends, which works because its drawing keeps no state of its
    // own. Per-end state would need two objects.
    return std::make_shared<HorizontalRangeSliderStyle>(std::move(track), thumb, thumb, QSizeF(16, 16),
                                                        QSizeF(16, 16), QSizeF(44, 44), QSizeF(44, 44),
                                                        RangeSliderOptions::pushesOtherThumb);
}

RangeSlider* makeHueRangeSlider(Binding<ClosedRange<double>> range, EditingChanged onEditingChanged,
                                QWidget* parent) {
    auto* slider = new RangeSlider(std::move(range), {0.0, 1.0}, 0.001, std::move(onEditingChanged), parent);
    setRangeSliderStyle(slider, hueRangeSliderStyle());
    return slider;
}

}  // namespace velorin::ui
