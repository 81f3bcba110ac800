// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's standard value-slider dress: a 4-high track filled with a
// gradient between two colours (hexadecimal text, leading end first) and
// rounded at radius 2, which never shows a filled part; a 16 x 16 CustomThumb
// in a 44 x 44 box; the track taking presses and drags. The dressed slider is
// fixed at 24 high, so its thumb's box is 44 x 24 (a widget draws and takes
// presses inside itself only).

#include <QColor>

#include <string_view>

#include "ui/sliders/SliderTrack.h"
#include "ui/sliders/ValueSlider.h"

namespace velorin::ui {

class GradientValueTrack : public ValueTrack {
public:
    GradientValueTrack(QColor leading, QColor trailing) : leading_(leading), trailing_(trailing) {}
    QRectF frame(const QRectF& area) const override;
    void paint(QPainter& painter, const QRectF& area, const ValueTrackEnvironment& environment) const override;

private:
    QColor leading_;
    QColor trailing_;
};

// The dress's style for the two colours.
AnyValueSliderStyle gradientValueSliderStyle(std::string_view leadingHex, std::string_view trailingHex);

// Puts `slider` in the dress (on the slider itself) and answers it.
ValueSlider* gradientValueSlider(ValueSlider* slider, std::string_view leadingHex, std::string_view trailingHex);

}  // namespace velorin::ui
