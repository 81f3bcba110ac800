// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/ValueSliderStyle.h"

#include "ui/sliders/HorizontalValueSliderStyle.h"
#include "ui/sliders/SliderEnvironment.h"

namespace velorin::ui {
namespace {
// Connects value sliders to the widget tree's style settings. Setting and lookup share this key,
// so both must use the same one, and lookup passes the default style as its fallback.
constexpr const char* key = "velorin.valueSliderStyle";
}

void setValueSliderStyle(QWidget* subtree, AnyValueSliderStyle style) {
    setStyleInEnvironment(subtree, key, std::move(style));
}

AnyValueSliderStyle valueSliderStyle(const QWidget* widget) {
    return styleInForce(widget, key, defaultValueSliderStyle());
}

const AnyValueSliderStyle& defaultValueSliderStyle() {
    // Built on the first call; the pointer keeps the returned reference valid even during static
    // destruction at exit.
    static const auto* style = new AnyValueSliderStyle(std::make_shared<HorizontalValueSliderStyle>());
    return *style;
}

}  // namespace velorin::ui
