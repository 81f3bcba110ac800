// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A slider of a lower and an upper value in a closed range, drawn and driven
// by the range style in force (see RangeSliderStyle.h). Made over the owner's
// binding of a range: a floating-point one is read with each end clamped into
// the bounds (nothing written back until a drag) and written back as its own
// type; an integer one is read unclamped and each end written rounded toward
// zero. Callers pass bounds with lower <= upper.

#include <concepts>
#include <type_traits>
#include <utility>

#include "ui/sliders/RangeSliderStyle.h"
#include "ui/sliders/StyledSlider.h"

namespace velorin::ui {

struct RangeSliderKind {
    using Configuration = RangeSliderStyleConfiguration;
    using Offset = double;
    static AnyRangeSliderStyle style(const QWidget* widget) { return rangeSliderStyle(widget); }
};

class RangeSlider : public StyledSlider<RangeSliderKind> {
public:
    explicit RangeSlider(RangeSliderStyleConfiguration configuration, QWidget* parent = nullptr)
        : StyledSlider(std::move(configuration), parent) {}

    template <std::floating_point V>
    RangeSlider(Binding<ClosedRange<V>> range, ClosedRange<std::type_identity_t<V>> bounds,
                std::type_identity_t<V> step, EditingChanged onEditingChanged = {}, QWidget* parent = nullptr)
        : RangeSlider({floatingRangeBinding(std::move(range), bounds), boundsOf(bounds), double(step),
                       std::move(onEditingChanged), {}},
                      parent) {}

    template <std::integral I>
    RangeSlider(Binding<ClosedRange<I>> range, ClosedRange<std::type_identity_t<I>> bounds,
                std::type_identity_t<I> step, EditingChanged onEditingChanged = {}, QWidget* parent = nullptr)
        : RangeSlider({integerRangeBinding(std::move(range)), boundsOf(bounds), double(step),
                       std::move(onEditingChanged), {}},
                      parent) {}
};

}  // namespace velorin::ui
