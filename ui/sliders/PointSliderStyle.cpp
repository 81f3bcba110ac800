// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/PointSliderStyle.h"

#include "ui/sliders/RectangularPointSliderStyle.h"
#include "ui/sliders/SliderEnvironment.h"

namespace velorin::ui {
namespace {
// Keeps the point style under one key, which setter and getter must share for a setting to be
// found.
constexpr const char* kPointStyleKey = "velorin.pointSliderStyle";
}

void setPointSliderStyle(QWidget* subtree, AnyPointSliderStyle style) {
    setStyleInEnvironment(subtree, kPointStyleKey, std::move(style));
}

AnyPointSliderStyle pointSliderStyle(const QWidget* widget) {
    // The default is an argument here, so the first lookup builds it even where a style is set.
    return styleInForce(widget, kPointStyleKey, defaultPointSliderStyle());
}

const AnyPointSliderStyle& defaultPointSliderStyle() {
    static const auto* style = new AnyPointSliderStyle(std::make_shared<RectangularPointSliderStyle>());
    return *style;
}

}  // namespace velorin::ui
