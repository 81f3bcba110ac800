// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/GradientValueSlider.h"

#include <QLinearGradient>

#include <memory>

#include "ui/sliders/HorizontalValueSliderStyle.h"
#include "ui/sliders/SliderShapes.h"
#include "ui/tools/CustomThumb.h"
#include "ui/tools/HexColour.h"

namespace velorin::ui {

// Supplies the gradient track and joins it with CustomThumb into a slider style. frame() places
// the bar and paint() fills that same rectangle, so the drawn bar and the reported one can't drift
// apart. gradientValueSlider applies the style to an existing slider and returns the same pointer,
// which lets a caller wrap the slider's creation.
QRectF GradientValueTrack::frame(const QRectF& area) const {
    constexpr double height = 4;
    // Centred vertically over the full width: in an area 24 high the bar runs from y = 10 to 14.
    return {area.left(), area.center().y() - height / 2, area.width(), height};
}

void GradientValueTrack::paint(QPainter& painter, const QRectF& area, const ValueTrackEnvironment&) const {
    const QRectF bar = frame(area);
    // The gradient is tied to the bar's own ends, so both colours show in full at any width.
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, leading_);
    gradient.setColorAt(1, trailing_);
    painter.fillPath(roundedRectPath(bar, 2), gradient);
}

AnyValueSliderStyle gradientValueSliderStyle(std::string_view leadingHex, std::string_view trailingHex) {
    // Each call builds its own track and thumb, so sliders with different colours don't affect one
    // another.
    return std::make_shared<HorizontalValueSliderStyle>(
        std::make_shared<GradientValueTrack>(hexColour(leadingHex), hexColour(trailingHex)),
        std::make_shared<CustomThumb>(), QSizeF(16, 16), QSizeF(44, 44), ValueSliderOptions::interactiveTrack);
}

ValueSlider* gradientValueSlider(ValueSlider* slider, std::string_view leadingHex, std::string_view trailingHex) {
    // A null slider is handed back untouched.
    if (!slider) return slider;
    setValueSliderStyle(slider, gradientValueSliderStyle(leadingHex, trailingHex));
    slider->setFixedHeight(24);
    return slider;
}

}  // namespace velorin::ui
