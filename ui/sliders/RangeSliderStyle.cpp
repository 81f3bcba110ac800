// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/RangeSliderStyle.h"

#include "ui/sliders/HorizontalRangeSliderStyle.h"
#include "ui/sliders/SliderEnvironment.h"

namespace velorin::ui {
namespace {
// Sets and looks up the range style under a key of its own, so point slider settings do not reach
// it.
constexpr const char* kRangeStyleKey = "velorin.rangeSliderStyle";
}

void setRangeSliderStyle(QWidget* subtree, AnyRangeSliderStyle style) {
    setStyleInEnvironment(subtree, kRangeStyleKey, std::move(style));
}

AnyRangeSliderStyle rangeSliderStyle(const QWidget* widget) {
    return styleInForce(widget, kRangeStyleKey, defaultRangeSliderStyle());
}

const AnyRangeSliderStyle& defaultRangeSliderStyle() {
    // Never deleting the pointer keeps the returned reference valid even during static destruction
    // at exit.
    static const auto* style = new AnyRangeSliderStyle(std::make_shared<HorizontalRangeSliderStyle>());
    return *style;
}

}  // namespace velorin::ui
