// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A slider of one value in a closed range, drawn and driven by the value style
// in force (see ValueSliderStyle.h). Made over the owner's binding: a
// floating-point one is read clamped into the bounds and written back as its
// own type; an integer one is read unclamped (a value outside the bounds
// draws the thumb beyond the end) and written rounded toward zero; a
// measurement is read as its number, unclamped, and written as the new number
// in the unit the owner's value has then. The bounds and step of a measurement
// slider are their numbers, each in its own unit, never converted. Callers
// pass bounds with lower <= upper.

#include <concepts>
#include <type_traits>
#include <utility>

#include "ui/sliders/StyledSlider.h"
#include "ui/sliders/ValueSliderStyle.h"

namespace velorin::ui {

struct ValueSliderKind {
    using Configuration = ValueSliderStyleConfiguration;
    using Offset = double;
    static AnyValueSliderStyle style(const QWidget* widget) { return valueSliderStyle(widget); }
};

class ValueSlider : public StyledSlider<ValueSliderKind> {
public:
    explicit ValueSlider(ValueSliderStyleConfiguration configuration, QWidget* parent = nullptr)
        : StyledSlider(std::move(configuration), parent) {}

    template <std::floating_point V>
    ValueSlider(Binding<V> value, ClosedRange<std::type_identity_t<V>> bounds, std::type_identity_t<V> step,
                EditingChanged onEditingChanged = {}, QWidget* parent = nullptr)
        : ValueSlider({floatingBinding(std::move(value), bounds), boundsOf(bounds), double(step),
                       std::move(onEditingChanged), {}},
                      parent) {}

    template <std::integral I>
    ValueSlider(Binding<I> value, ClosedRange<std::type_identity_t<I>> bounds, std::type_identity_t<I> step,
                EditingChanged onEditingChanged = {}, QWidget* parent = nullptr)
        : ValueSlider({integerBinding(std::move(value)), boundsOf(bounds), double(step), std::move(onEditingChanged),
                       {}},
                      parent) {}

    template <class Unit>
    ValueSlider(Binding<Measurement<Unit>> value, ClosedRange<Measurement<std::type_identity_t<Unit>>> bounds,
                Measurement<std::type_identity_t<Unit>> step, EditingChanged onEditingChanged = {},
                QWidget* parent = nullptr)
        : ValueSlider({measurementBinding(std::move(value)), boundsOf(bounds), step.value,
                       std::move(onEditingChanged), {}},
                      parent) {}
};

}  // namespace velorin::ui
