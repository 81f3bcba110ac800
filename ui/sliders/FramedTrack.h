// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A track dressed in a frame of fixed thickness across the slider (centred,
// length as offered), with a background drawn behind it and an optional clip
// around both. The default tracks are a 3-point groove: the secondary colour
// at 0.25 behind the fill, clipped to a rounded rectangle of radius 1.5.

#include <memory>
#include <utility>

#include "ui/sliders/SliderTrack.h"

namespace velorin::ui {

struct TrackDressing {
    Qt::Orientation orientation = Qt::Horizontal;
    double thickness = 3;
    TrackView background;  // none when empty
    TrackMask clip;        // none when empty
};

// The groove of the default tracks.
TrackDressing grooveDressing(Qt::Orientation orientation);

template <class Environment>
class FramedTrack : public Track<Environment> {
public:
    FramedTrack(std::shared_ptr<const Track<Environment>> inner, TrackDressing dressing)
        : inner_(std::move(inner)), dressing_(std::move(dressing)) {}

    QRectF frame(const QRectF& area) const override {
        const double t = dressing_.thickness;
        if (dressing_.orientation == Qt::Horizontal)
            return {area.left(), area.center().y() - t / 2, area.width(), t};
        return {area.center().x() - t / 2, area.top(), t, area.height()};
    }

    void paint(QPainter& painter, const QRectF& area, const Environment& environment) const override {
        const QRectF inside = frame(area);
        painter.save();
        if (dressing_.clip) painter.setClipPath(dressing_.clip(inside), Qt::IntersectClip);
        if (dressing_.background) dressing_.background(painter, inside, environment.colors);
        inner_->paint(painter, inside, environment);
        painter.restore();
    }

private:
    std::shared_ptr<const Track<Environment>> inner_;
    TrackDressing dressing_;
};

}  // namespace velorin::ui
