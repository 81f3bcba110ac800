// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/PointSliderStyle.h"

#include "ui/sliders/RectangularPointSliderStyle.h"
#include "ui/sliders/SliderEnvironment.h"

namespace velorin::ui {
namespace {
constexpr const char* key = "velorin.pointSliderStyle";
}

void setPointSliderStyle(QWidget* subtree, AnyPointSliderStyle style) {
    setStyleInEnvironment(subtree, key, std::move(style));
}

AnyPointSliderStyle pointSliderStyle(const QWidget* widget) {
    return styleInForce(widget, key, defaultPointSliderStyle());
}

const AnyPointSliderStyle& defaultPointSliderStyle() {
    static const auto* style = new AnyPointSliderStyle(std::make_shared<RectangularPointSliderStyle>());
    return *style;
}

}  // namespace velorin::ui
