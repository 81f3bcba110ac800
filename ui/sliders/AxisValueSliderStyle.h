// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A value style along one axis: the track across the slider's whole area, one
// thumb at the value's position, centred across the axis. The usable length
// is the slider's length less the thumb's extent along the axis; the track is
// told offsets of half that extent, so its fill ends at the thumb's centre.
//
// The thumb's box (its frame grown to at least the interactive size) takes a
// drag with minimum distance 0: each change calls onEditingChanged(true),
// captures the drag offset (press point - thumb centre) when none is set, and
// writes the value under the pointer less that offset, also when unchanged.
// The end clears the offset, then calls onEditingChanged(false). With
// interactiveTrack the track's own frame takes a drag too, writing the value
// under the pointer (the offset untouched). The slider is never thinner
// across the axis than the interactive size.
//
// The vertical form counts values from the bottom edge up; its track drag
// reads the ratio from the top and mirrors the result within the bounds.

#include <QSizeF>

#include <memory>

#include "ui/sliders/AxisTrack.h"
#include "ui/sliders/DefaultThumb.h"
#include "ui/sliders/SliderOptions.h"
#include "ui/sliders/ValueSliderStyle.h"

namespace velorin::ui {

class AxisValueSliderStyle : public ValueSliderStyle {
public:
    AxisValueSliderStyle(Qt::Orientation orientation, std::shared_ptr<const ValueTrack> track,
                         std::shared_ptr<const SliderThumb> thumb, QSizeF thumbSize, QSizeF thumbInteractiveSize,
                         ValueSliderOptions options);

    Qt::Orientation orientation() const { return orientation_; }
    const std::shared_ptr<const ValueTrack>& track() const { return track_; }
    const std::shared_ptr<const SliderThumb>& thumb() const { return thumb_; }
    QSizeF thumbSize() const { return thumbSize_; }
    QSizeF thumbInteractiveSize() const { return thumbInteractiveSize_; }
    ValueSliderOptions options() const { return options_; }

    // Where the thumb's centre sits for `value` in a slider of `size`.
    QPointF thumbCentre(double value, const ValueSliderStyleConfiguration& configuration, QSizeF size) const;

    QSize minimumSize() const override;
    QSizePolicy sizePolicy() const override;
    void paint(QPainter& painter, const ValueSliderStyleConfiguration& configuration,
               const SliderPaintContext& context) const override;
    std::optional<SliderGrip> grip(const ValueSliderStyleConfiguration& configuration, QSizeF size,
                                   QPointF point) const override;
    std::optional<SliderPart> thumbAt(const ValueSliderStyleConfiguration& configuration, QSizeF size,
                                      QPointF point) const override;
    void dragChanged(const ValueSliderStyleConfiguration& configuration, QSizeF size, SliderPart part, QPointF start,
                     QPointF location) const override;
    void dragEnded(const ValueSliderStyleConfiguration& configuration, SliderPart part) const override;

private:
    bool horizontal() const { return orientation_ == Qt::Horizontal; }
    double thumbExtent() const { return horizontal() ? thumbSize_.width() : thumbSize_.height(); }
    QSizeF boxSize() const { return thumbSize_.expandedTo(thumbInteractiveSize_); }

    Qt::Orientation orientation_;
    std::shared_ptr<const ValueTrack> track_;
    std::shared_ptr<const SliderThumb> thumb_;
    QSizeF thumbSize_;
    QSizeF thumbInteractiveSize_;
    ValueSliderOptions options_;
};

// The style along one orientation. A null track is that orientation's
// default groove, a null thumb the default thumb; the defaulted parameters
// give every shorter form.
template <Qt::Orientation Axis>
class OrientedValueSliderStyle : public AxisValueSliderStyle {
public:
    explicit OrientedValueSliderStyle(std::shared_ptr<const ValueTrack> track = nullptr,
                                      std::shared_ptr<const SliderThumb> thumb = nullptr,
                                      QSizeF thumbSize = defaultThumbSize,
                                      QSizeF thumbInteractiveSize = defaultThumbInteractiveSize,
                                      ValueSliderOptions options = ValueSliderOptions::defaultOptions)
        : AxisValueSliderStyle(Axis,
                               track ? std::move(track)
                                     : std::make_shared<DefaultAxisTrack<ValueTrackEnvironment, Axis>>(),
                               std::move(thumb), thumbSize, thumbInteractiveSize, options) {}
};

}  // namespace velorin::ui
