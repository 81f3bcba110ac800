// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A slider of two values at once, x and y, each in its own closed range,
// picked by dragging one thumb over a rectangle; drawn and driven by the point
// style in force (see PointSliderStyle.h). Made over the owner's two
// bindings, adapted as the value slider's are: floating-point ones read
// clamped, integer ones read unclamped and written toward zero. Callers pass
// bounds with lower <= upper.

#include <concepts>
#include <type_traits>
#include <utility>

#include "ui/sliders/PointSliderStyle.h"
#include "ui/sliders/StyledSlider.h"

namespace velorin::ui {

struct PointSliderKind {
    using Configuration = PointSliderStyleConfiguration;
    using Offset = SliderPoint;
    static AnyPointSliderStyle style(const QWidget* widget) { return pointSliderStyle(widget); }
};

class PointSlider : public StyledSlider<PointSliderKind> {
public:
    explicit PointSlider(PointSliderStyleConfiguration configuration, QWidget* parent = nullptr)
        : StyledSlider(std::move(configuration), parent) {}

    template <std::floating_point V>
    PointSlider(Binding<V> x, ClosedRange<std::type_identity_t<V>> xBounds, std::type_identity_t<V> xStep,
                Binding<V> y, ClosedRange<std::type_identity_t<V>> yBounds, std::type_identity_t<V> yStep,
                EditingChanged onEditingChanged = {}, QWidget* parent = nullptr)
        : PointSlider({floatingBinding(std::move(x), xBounds), boundsOf(xBounds), double(xStep),
                       floatingBinding(std::move(y), yBounds), boundsOf(yBounds), double(yStep),
                       std::move(onEditingChanged), {}},
                      parent) {}

    template <std::integral I>
    PointSlider(Binding<I> x, ClosedRange<std::type_identity_t<I>> xBounds, std::type_identity_t<I> xStep,
                Binding<I> y, ClosedRange<std::type_identity_t<I>> yBounds, std::type_identity_t<I> yStep,
                EditingChanged onEditingChanged = {}, QWidget* parent = nullptr)
        : PointSlider({integerBinding(std::move(x)), boundsOf(xBounds), double(xStep), integerBinding(std::move(y)),
                       boundsOf(yBounds), double(yStep), std::move(onEditingChanged), {}},
                      parent) {}
};

}  // namespace velorin::ui
