// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The horizontal range style: lower bound at the left edge, the thumbs
// centred vertically, the slider at least as high as the taller interactive
// size. A tap on a thumb, and each change event of its drag, calls that
// thumb's select callback. A null track is the default groove, null thumbs
// default thumbs; the defaulted parameters give every shorter form.

#include "ui/sliders/AxisRangeSliderStyle.h"

namespace velorin::ui {

class HorizontalRangeSliderStyle : public AxisRangeSliderStyle {
public:
    explicit HorizontalRangeSliderStyle(std::shared_ptr<const RangeTrack> track = nullptr,
                                        std::shared_ptr<const SliderThumb> lowerThumb = nullptr,
                                        std::shared_ptr<const SliderThumb> upperThumb = nullptr,
                                        QSizeF lowerThumbSize = defaultThumbSize,
                                        QSizeF upperThumbSize = defaultThumbSize,
                                        QSizeF lowerThumbInteractiveSize = defaultThumbInteractiveSize,
                                        QSizeF upperThumbInteractiveSize = defaultThumbInteractiveSize,
                                        RangeSliderOptions options = RangeSliderOptions::defaultOptions,
                                        std::function<void()> onSelectLower = {},
                                        std::function<void()> onSelectUpper = {})
        : AxisRangeSliderStyle(Qt::Horizontal,
                               track ? std::move(track) : std::make_shared<DefaultHorizontalRangeTrack>(),
                               {std::move(lowerThumb), std::move(upperThumb), lowerThumbSize, upperThumbSize,
                                lowerThumbInteractiveSize, upperThumbInteractiveSize},
                               options, {std::move(onSelectLower), std::move(onSelectUpper)}) {}
};

}  // namespace velorin::ui
