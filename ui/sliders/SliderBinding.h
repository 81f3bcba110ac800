// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two-way bindings of the sliders: a getter and a setter of the owner's value,
// and the adapters that turn a binding of the owner's number type into the
// double binding a slider style reads and writes.
//
// Floating-point adapters read the owner's value clamped into the bounds (a
// value outside shows at the nearer end; NaN shows at the lower bound) and
// write the new value converted back. Integer adapters read the owner's
// value unclamped (a value outside the bounds draws the thumb beyond the
// end) and write toward zero; NaN is never written and values beyond the
// integer's range are clamped to it first. Measurement adapters read the
// owner's number unclamped and write the new number in the unit the owner's
// value has at the time of the write.

#include <cmath>
#include <concepts>
#include <functional>
#include <limits>
#include <utility>

#include "ui/base/Binding.h"
#include "ui/sliders/Measurement.h"
#include "ui/sliders/SliderMath.h"

namespace velorin::ui {

using EditingChanged = std::function<void(bool editing)>;

namespace binding_detail {

template <std::floating_point V>
double readClamped(V value, ClosedRange<V> bounds) {
    if (std::isnan(value)) return double(bounds.lower);
    return double(clamped(value, bounds));
}

// A written double as V; NaN gives nothing, and a V narrower than double
// first keeps the value inside its finite range.
template <std::floating_point V>
std::optional<V> narrowed(double value) {
    if (std::isnan(value)) return std::nullopt;
    if constexpr (std::numeric_limits<V>::max() < std::numeric_limits<double>::max()) {
        const double top = double(std::numeric_limits<V>::max());
        value = std::min(std::max(value, -top), top);
    }
    return static_cast<V>(value);
}

}  // namespace binding_detail

template <std::floating_point V>
Binding<double> floatingBinding(Binding<V> owner, ClosedRange<V> bounds) {
    return {[get = owner.get, bounds] { return binding_detail::readClamped(get(), bounds); },
            [set = owner.set](const double& value) {
                if (const auto v = binding_detail::narrowed<V>(value)) set(*v);
            }};
}

template <std::integral I>
Binding<double> integerBinding(Binding<I> owner) {
    return {[get = owner.get] { return double(get()); },
            [set = owner.set](const double& value) {
                if (const auto v = integerTowardZero<I>(value)) set(*v);
            }};
}

template <class Unit>
Binding<double> measurementBinding(Binding<Measurement<Unit>> owner) {
    return {[get = owner.get] { return get().value; },
            [get = owner.get, set = owner.set](const double& value) { set({value, get().unit}); }};
}

template <std::floating_point V>
Binding<ClosedRange<double>> floatingRangeBinding(Binding<ClosedRange<V>> owner, ClosedRange<V> bounds) {
    return {[get = owner.get, bounds] {
                const ClosedRange<V> r = get();
                return ClosedRange<double>{binding_detail::readClamped(r.lower, bounds),
                                           binding_detail::readClamped(r.upper, bounds)};
            },
            [set = owner.set](const ClosedRange<double>& range) {
                const auto lower = binding_detail::narrowed<V>(range.lower);
                const auto upper = binding_detail::narrowed<V>(range.upper);
                if (lower && upper) set(ClosedRange<V>{*lower, *upper});
            }};
}

template <std::integral I>
Binding<ClosedRange<double>> integerRangeBinding(Binding<ClosedRange<I>> owner) {
    return {[get = owner.get] {
                const ClosedRange<I> r = get();
                return ClosedRange<double>{double(r.lower), double(r.upper)};
            },
            [set = owner.set](const ClosedRange<double>& range) {
                const auto lower = integerTowardZero<I>(range.lower);
                const auto upper = integerTowardZero<I>(range.upper);
                if (lower && upper) set(ClosedRange<I>{*lower, *upper});
            }};
}

// Bounds of the owner's type as the doubles a style works with.
template <class V>
Bounds boundsOf(ClosedRange<V> bounds) {
    return {double(bounds.lower), double(bounds.upper)};
}

// The numbers of two bound measurements, each in its own unit.
template <class Unit>
Bounds boundsOf(ClosedRange<Measurement<Unit>> bounds) {
    return {bounds.lower.value, bounds.upper.value};
}

}  // namespace velorin::ui
