// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A two-way binding to a value that a view does not own: how to read it and
// how to write it. A view reads it on each update and writes it on each edit.

#include <functional>
#include <utility>

namespace velorin::ui {

template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    T value() const { return get ? get() : T{}; }
    void write(const T& v) const {
        if (set) set(v);
    }

    // A binding to a variable that outlives it.
    static Binding to(T& variable) {
        return {[&variable] { return variable; }, [&variable](const T& v) { variable = v; }};
    }
};

}  // namespace velorin::ui
