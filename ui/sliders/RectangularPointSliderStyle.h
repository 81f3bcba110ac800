// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The point style: the track fills the whole slider, one thumb sits at the
// point with y pointing up (the lower y bound at the bottom edge). The usable
// length of each axis is the slider's less the thumb's extent; a slider not
// taller than its thumb puts the thumb on the bottom edge, one not wider on
// the left edge. The slider is at least the interactive size in both
// directions.
//
// The thumb's box takes a drag once the pointer is 10 from the press point:
// each change calls onEditingChanged(true), captures the drag offset (press
// point - thumb centre, per axis) when none is set, then writes x, then y, of
// the point under the pointer less the offset, each on its own grid inside
// its bounds. The end clears the offset, then calls onEditingChanged(false).
// With interactiveTrack the track takes a drag from the press on, writing the
// point under the pointer (the offset untouched).
//
// The default track, an accent rectangle, reads none of what the style tells
// tracks (the point and the track configuration); other tracks may.

#include <QSizeF>

#include <memory>

#include "ui/sliders/DefaultThumb.h"
#include "ui/sliders/PointSliderStyle.h"
#include "ui/sliders/SliderOptions.h"

namespace velorin::ui {

class DefaultRectangularPointTrack : public PointTrack {
public:
    void paint(QPainter& painter, const QRectF& area, const PointTrackEnvironment& environment) const override;
};

class RectangularPointSliderStyle : public PointSliderStyle {
public:
    explicit RectangularPointSliderStyle(std::shared_ptr<const PointTrack> track = nullptr,
                                         std::shared_ptr<const SliderThumb> thumb = nullptr,
                                         QSizeF thumbSize = defaultThumbSize,
                                         QSizeF thumbInteractiveSize = defaultThumbInteractiveSize,
                                         PointSliderOptions options = PointSliderOptions::defaultOptions);

    const std::shared_ptr<const PointTrack>& track() const { return track_; }
    const std::shared_ptr<const SliderThumb>& thumb() const { return thumb_; }
    QSizeF thumbSize() const { return thumbSize_; }
    QSizeF thumbInteractiveSize() const { return thumbInteractiveSize_; }
    PointSliderOptions options() const { return options_; }

    // Where the thumb's centre sits for the bound point in a slider of `size`.
    QPointF thumbCentre(const PointSliderStyleConfiguration& configuration, QSizeF size) const;

    QSize minimumSize() const override;
    QSizePolicy sizePolicy() const override;
    void paint(QPainter& painter, const PointSliderStyleConfiguration& configuration,
               const SliderPaintContext& context) const override;
    std::optional<SliderGrip> grip(const PointSliderStyleConfiguration& configuration, QSizeF size,
                                   QPointF point) const override;
    std::optional<SliderPart> thumbAt(const PointSliderStyleConfiguration& configuration, QSizeF size,
                                      QPointF point) const override;
    void dragChanged(const PointSliderStyleConfiguration& configuration, QSizeF size, SliderPart part, QPointF start,
                     QPointF location) const override;
    void dragEnded(const PointSliderStyleConfiguration& configuration, SliderPart part) const override;

private:
    // Writes x, then y, of the point at `position`.
    void write(const PointSliderStyleConfiguration& c, QSizeF size, QPointF position) const;

    std::shared_ptr<const PointTrack> track_;
    std::shared_ptr<const SliderThumb> thumb_;
    QSizeF thumbSize_;
    QSizeF thumbInteractiveSize_;
    PointSliderOptions options_;
};

}  // namespace velorin::ui
