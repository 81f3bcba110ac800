// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A range style along one axis: the track across the slider's whole area, a
// lower and an upper thumb on it, centred across the axis, the upper one
// drawn over the lower and hit first. The lower thumb's centre travels from
// a / 2 to L - b - a / 2 and the upper one's from a + b / 2 to L - b / 2 (a, b
// = the thumbs' extents along the axis), so at equal values they touch; the
// track is told the same travels. Positions are not clamped: a range outside
// the bounds draws its thumbs beyond the ends. The track takes no presses.
//
// A thumb press does nothing until the pointer is 10 from where it began; a
// release before that is a tap on that thumb. Past 10, every move is a change
// event: onEditingChanged(true), the thumb's select callback, the drag offset
// (press point - that thumb's centre) captured when none is set, the value
// under the pointer less the offset on the step grid inside the bounds, then
// the range read again and written: the other end pushed along or the
// dragged one stopped at it. The end clears the offset, then calls
// onEditingChanged(false). One offset serves both thumbs.
//
// The vertical form counts from the bottom edge up and has no selections.

#include <QSizeF>

#include <functional>
#include <memory>

#include "ui/sliders/AxisTrack.h"
#include "ui/sliders/DefaultThumb.h"
#include "ui/sliders/RangeSliderStyle.h"
#include "ui/sliders/SliderOptions.h"

namespace velorin::ui {

// The two thumbs of a range style and their sizes; null thumbs are default
// thumbs.
struct RangeThumbs {
    std::shared_ptr<const SliderThumb> lower;
    std::shared_ptr<const SliderThumb> upper;
    QSizeF lowerSize = defaultThumbSize;
    QSizeF upperSize = defaultThumbSize;
    QSizeF lowerInteractiveSize = defaultThumbInteractiveSize;
    QSizeF upperInteractiveSize = defaultThumbInteractiveSize;
};

// What a tap on a thumb, and each change event of its drag, call.
struct RangeSelections {
    std::function<void()> onSelectLower;
    std::function<void()> onSelectUpper;
};

class AxisRangeSliderStyle : public RangeSliderStyle {
public:
    AxisRangeSliderStyle(Qt::Orientation orientation, std::shared_ptr<const RangeTrack> track, RangeThumbs thumbs,
                         RangeSliderOptions options, RangeSelections selections);

    Qt::Orientation orientation() const { return orientation_; }
    const std::shared_ptr<const RangeTrack>& track() const { return track_; }
    const RangeThumbs& thumbs() const { return thumbs_; }
    RangeSliderOptions options() const { return options_; }

    // Where the lower or upper thumb's centre sits for `range` in a slider of `size`.
    QPointF thumbCentre(SliderPart thumb, ClosedRange<double> range, const RangeSliderStyleConfiguration& c,
                        QSizeF size) const;

    QSize minimumSize() const override;
    QSizePolicy sizePolicy() const override;
    void paint(QPainter& painter, const RangeSliderStyleConfiguration& configuration,
               const SliderPaintContext& context) const override;
    std::optional<SliderGrip> grip(const RangeSliderStyleConfiguration& configuration, QSizeF size,
                                   QPointF point) const override;
    std::optional<SliderPart> thumbAt(const RangeSliderStyleConfiguration& configuration, QSizeF size,
                                      QPointF point) const override;
    void dragChanged(const RangeSliderStyleConfiguration& configuration, QSizeF size, SliderPart part, QPointF start,
                     QPointF location) const override;
    void dragEnded(const RangeSliderStyleConfiguration& configuration, SliderPart part) const override;
    void tapped(const RangeSliderStyleConfiguration& configuration, SliderPart part) const override;

private:
    bool horizontal() const { return orientation_ == Qt::Horizontal; }
    RangeThumbExtents extents() const;
    // The thumb (upper first) whose frame, or box, holds `point`.
    std::optional<SliderPart> thumbHolding(const RangeSliderStyleConfiguration& c, QSizeF size, QPointF point,
                                           bool box) const;
    void select(SliderPart thumb) const;

    Qt::Orientation orientation_;
    std::shared_ptr<const RangeTrack> track_;
    RangeThumbs thumbs_;
    RangeSliderOptions options_;
    RangeSelections selections_;
};

}  // namespace velorin::ui
