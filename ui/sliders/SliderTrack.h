// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tracks: what a slider style draws under its thumbs. A track holds no value;
// the style hands it an environment with the current value (or range, or
// point), the track configuration and the colours, each time it paints. The
// default environment is that of a track outside any slider.
//
// A track is given the area the style offers it and takes its own frame in
// it (a groove 3 high across a 44-high slider, say); the frame is also where
// an interactive track takes presses.

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>

#include <functional>

#include "ui/sliders/SliderMath.h"

namespace velorin::ui {

// The platform colours a slider draws with: the accent (the palette's
// Highlight) and the secondary colour (its PlaceholderText).
struct SliderColors {
    QColor accent;
    QColor secondary;

    static SliderColors from(const QPalette& palette);
    // The application palette's.
    static SliderColors platform();
};

struct ValueTrackEnvironment {
    double value = 0;
    ValueTrackConfiguration configuration = ValueTrackConfiguration::defaultConfiguration();
    SliderColors colors = SliderColors::platform();
};

struct RangeTrackEnvironment {
    ClosedRange<double> range{0, 1};
    RangeTrackConfiguration configuration = RangeTrackConfiguration::defaultConfiguration();
    SliderColors colors = SliderColors::platform();
};

struct PointTrackEnvironment {
    SliderPoint point;
    PointTrackConfiguration configuration = PointTrackConfiguration::defaultConfiguration();
    SliderColors colors = SliderColors::platform();
};

template <class Environment>
class Track {
public:
    virtual ~Track() = default;
    // The track's own frame inside the offered area (all of it unless a
    // track fixes its thickness).
    virtual QRectF frame(const QRectF& area) const { return area; }
    virtual void paint(QPainter& painter, const QRectF& area, const Environment& environment) const = 0;
};

using ValueTrack = Track<ValueTrackEnvironment>;
using RangeTrack = Track<RangeTrackEnvironment>;
using PointTrack = Track<PointTrackEnvironment>;

// The fill content of a track: paints over the whole area it is given.
using TrackView = std::function<void(QPainter&, const QRectF& area, const SliderColors&)>;
// The shape that cuts the fill content, laid over the filled segment.
using TrackMask = std::function<QPainterPath(const QRectF& segment)>;

// A capsule laid over the segment (the default mask).
TrackMask capsuleMask();
// The default fill content: a capsule 3 thick across the track (length as
// offered), filled with the accent colour.
TrackView defaultHorizontalValueView();
TrackView defaultVerticalValueView();
// `view`, or the default view of that orientation when empty; `mask`, or a
// capsule when empty.
TrackView viewOrDefault(TrackView view, Qt::Orientation orientation);
TrackMask maskOrDefault(TrackMask mask);
// The whole area in the shape of `mask`, filled with `colour`.
TrackView filledView(TrackMask mask, QColor colour);

// Paints `view` over `area`, cut by `mask` laid over `segment` (nothing when
// the segment is empty).
void paintMaskedView(QPainter& painter, const QRectF& area, const QRectF& segment, const TrackView& view,
                     const TrackMask& mask, const SliderColors& colors);

}  // namespace velorin::ui
