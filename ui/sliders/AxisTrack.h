// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The generic value and range tracks: the fill content (`view`) shows only
// over the filled band, cut by `mask` laid over that band. A value track
// fills from its start up to the value's position, a range track between the
// lower and the upper value's positions. Horizontal tracks count from the
// left edge, vertical ones from the bottom edge up. An empty view or mask
// means the default: the accent capsule, a capsule mask. The default tracks
// put that in the 3-point groove.

#include <memory>
#include <utility>

#include "ui/sliders/FramedTrack.h"
#include "ui/sliders/SliderTrack.h"

namespace velorin::ui {

// The band a track of `length` fills.
TrackBand filledBand(double length, const ValueTrackEnvironment& environment);
TrackBand filledBand(double length, const RangeTrackEnvironment& environment);

template <class Environment, Qt::Orientation orientation>
class AxisTrack : public Track<Environment> {
public:
    explicit AxisTrack(TrackView view = {}, TrackMask mask = {})
        : view_(viewOrDefault(std::move(view), orientation)), mask_(maskOrDefault(std::move(mask))) {}

    void paint(QPainter& painter, const QRectF& area, const Environment& environment) const override {
        if constexpr (orientation == Qt::Horizontal) {
            const TrackBand band = filledBand(area.width(), environment);
            paintMaskedView(painter, area, {area.left() + band.start, area.top(), band.length, area.height()}, view_,
                            mask_, environment.colors);
        } else {
            const TrackBand band = filledBand(area.height(), environment);
            paintMaskedView(painter, area,
                            {area.left(), area.bottom() - band.start - band.length, area.width(), band.length},
                            view_, mask_, environment.colors);
        }
    }

private:
    TrackView view_;
    TrackMask mask_;
};

template <class Environment, Qt::Orientation orientation>
class DefaultAxisTrack : public FramedTrack<Environment> {
public:
    DefaultAxisTrack()
        : FramedTrack<Environment>(std::make_shared<AxisTrack<Environment, orientation>>(),
                                   grooveDressing(orientation)) {}
};

using HorizontalValueTrack = AxisTrack<ValueTrackEnvironment, Qt::Horizontal>;
using VerticalValueTrack = AxisTrack<ValueTrackEnvironment, Qt::Vertical>;
using HorizontalRangeTrack = AxisTrack<RangeTrackEnvironment, Qt::Horizontal>;
using VerticalRangeTrack = AxisTrack<RangeTrackEnvironment, Qt::Vertical>;

using DefaultHorizontalValueTrack = DefaultAxisTrack<ValueTrackEnvironment, Qt::Horizontal>;
using DefaultVerticalValueTrack = DefaultAxisTrack<ValueTrackEnvironment, Qt::Vertical>;
using DefaultHorizontalRangeTrack = DefaultAxisTrack<RangeTrackEnvironment, Qt::Horizontal>;
using DefaultVerticalRangeTrack = DefaultAxisTrack<RangeTrackEnvironment, Qt::Vertical>;

}  // namespace velorin::ui
