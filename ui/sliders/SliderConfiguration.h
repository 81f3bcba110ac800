// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a slider hands its style: the bound value (or range, or point), the
// bounds and step grid, the editing callback, and a binding of the slider's
// own drag offset, the only drag state there is (the styles keep none).

#include <optional>

#include "ui/sliders/SliderBinding.h"
#include "ui/sliders/SliderMath.h"

namespace velorin::ui {

struct ValueSliderStyleConfiguration {
    Binding<double> value;
    Bounds bounds{0, 1};
    double step = 0;
    EditingChanged onEditingChanged;
    // Distance from the thumb's centre to where a thumb drag began.
    Binding<std::optional<double>> dragOffset;
};

struct RangeSliderStyleConfiguration {
    Binding<ClosedRange<double>> range;
    Bounds bounds{0, 1};
    double step = 0;
    EditingChanged onEditingChanged;
    // One offset shared by both thumbs: from the dragged thumb's centre to
    // where its drag began.
    Binding<std::optional<double>> dragOffset;
};

struct PointSliderStyleConfiguration {
    Binding<double> x;
    Bounds xBounds{0, 1};
    double xStep = 0;
    Binding<double> y;
    Bounds yBounds{0, 1};
    double yStep = 0;
    EditingChanged onEditingChanged;
    // Per axis, from the thumb's centre to where a thumb drag began.
    Binding<std::optional<SliderPoint>> dragOffset;
};

}  // namespace velorin::ui
