// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Styles in the widget tree: a style set on a widget holds for its subtree,
// and a slider takes the nearest setting on itself or an ancestor (the
// innermost wins). Each slider kind has its own key, so a value style set on
// a container leaves its range and point sliders alone.

#include <QVariant>
#include <QWidget>

#include <memory>

namespace velorin::ui {

namespace environment_detail {
// Sets (a null `value`: clears) `key` on `subtree`, then tells every slider
// in it to read its style again.
void store(QWidget* subtree, const char* key, const QVariant& value);
// The value of `key` on the nearest of `widget` and its ancestors that has
// it; invalid when none does.
QVariant nearest(const QWidget* widget, const char* key);
}  // namespace environment_detail

template <class Style>
void setStyleInEnvironment(QWidget* subtree, const char* key, std::shared_ptr<const Style> style) {
    environment_detail::store(subtree, key, style ? QVariant::fromValue(std::move(style)) : QVariant());
}

// The style in force at `widget`, null when nothing sets one.
template <class Style>
std::shared_ptr<const Style> styleInEnvironment(const QWidget* widget, const char* key) {
    const QVariant value = environment_detail::nearest(widget, key);
    return value.isValid() ? value.value<std::shared_ptr<const Style>>() : nullptr;
}

// The style in force at `widget`, `fallback` when nothing sets one.
template <class Style>
std::shared_ptr<const Style> styleInForce(const QWidget* widget, const char* key,
                                          const std::shared_ptr<const Style>& fallback) {
    auto style = styleInEnvironment<Style>(widget, key);
    return style ? style : fallback;
}

}  // namespace velorin::ui
