// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The vertical range style: lower bound at the bottom edge, upper at the top,
// the thumbs centred horizontally, the slider at least as wide as the wider
// interactive size. Its thumbs take no taps and call no selections. A null
// track is the default vertical groove, null thumbs default thumbs; the
// defaulted parameters give every shorter form.

#include "ui/sliders/AxisRangeSliderStyle.h"

namespace velorin::ui {

class VerticalRangeSliderStyle : public AxisRangeSliderStyle {
public:
    explicit VerticalRangeSliderStyle(std::shared_ptr<const RangeTrack> track = nullptr,
                                      std::shared_ptr<const SliderThumb> lowerThumb = nullptr,
                                      std::shared_ptr<const SliderThumb> upperThumb = nullptr,
                                      QSizeF lowerThumbSize = defaultThumbSize,
                                      QSizeF upperThumbSize = defaultThumbSize,
                                      QSizeF lowerThumbInteractiveSize = defaultThumbInteractiveSize,
                                      QSizeF upperThumbInteractiveSize = defaultThumbInteractiveSize,
                                      RangeSliderOptions options = RangeSliderOptions::defaultOptions)
        : AxisRangeSliderStyle(Qt::Vertical, track ? std::move(track) : std::make_shared<DefaultVerticalRangeTrack>(),
                               {std::move(lowerThumb), std::move(upperThumb), lowerThumbSize, upperThumbSize,
                                lowerThumbInteractiveSize, upperThumbInteractiveSize},
                               options, {}) {}
};

}  // namespace velorin::ui
