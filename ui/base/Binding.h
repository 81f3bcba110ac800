// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A two-way binding to a value a view does not own: how to read the owner's
// value and how to write it. A view reads it on each update and writes it on
// each edit (sliders, text fields, switches).

#include <functional>

namespace velorin::ui {

template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

}  // namespace velorin::ui
