// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A value slider over an integer setting: the integer is read as a double,
// unclamped (a setting outside the bounds shows beyond the end), and written
// rounded toward zero. With step 1 every write is a whole number inside the
// bounds; a value that is not a number is never written and one beyond the
// integer's range is clamped to it first. The style comes from the widget
// tree, normally through gradientValueSlider or a panel's own style.

#include <concepts>
#include <type_traits>
#include <utility>

#include "ui/sliders/ValueSlider.h"

namespace velorin::ui {

template <std::integral I>
ValueSlider* intValueSlider(Binding<I> value, ClosedRange<std::type_identity_t<I>> bounds,
                            std::type_identity_t<I> step, EditingChanged onEditingChanged, QWidget* parent = nullptr) {
    return new ValueSlider(std::move(value), bounds, step, std::move(onEditingChanged), parent);
}

}  // namespace velorin::ui
