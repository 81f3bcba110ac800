// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/RectangularPointSliderStyle.h"

#include <cmath>

#include "ui/sliders/SliderShapes.h"

namespace velorin::ui {

namespace {

// Draws a slider whose single thumb picks x and y together, and turns drags over the rectangle
// into both values. thumbCentre maps the values to a position for painting, hit tests and the drag
// offset; write maps a position back to values. The offset is kept in the configuration between
// calls: the first dragChanged of a thumb drag sets it, later ones reuse it and dragEnded clears
// it. Track drags bypass it and write the pointer's position directly.
constexpr double pointThumbDragDistance = 10;

PointTrackConfiguration trackConfiguration(const PointSliderStyleConfiguration& c) {
    return {c.xBounds, c.xStep, c.yBounds, c.yStep};
}

}  // namespace

void DefaultRectangularPointTrack::paint(QPainter& painter, const QRectF& area,
                                         const PointTrackEnvironment& environment) const {
    // Covers the whole area whatever the values are, so only the thumb shows the chosen point.
    painter.fillRect(area, environment.colors.accent);
}

RectangularPointSliderStyle::RectangularPointSliderStyle(std::shared_ptr<const PointTrack> track,
                                                         std::shared_ptr<const SliderThumb> thumb, QSizeF thumbSize,
                                                         QSizeF thumbInteractiveSize, PointSliderOptions options)
    : track_(track ? std::move(track) : std::make_shared<DefaultRectangularPointTrack>()),
      thumb_(thumb ? std::move(thumb) : std::make_shared<DefaultThumb>()), thumbSize_(thumbSize),
      thumbInteractiveSize_(thumbInteractiveSize), options_(options) {}

QPointF RectangularPointSliderStyle::thumbCentre(const PointSliderStyleConfiguration& c, QSizeF size) const {
    // The track configuration and sizes given here must match those in write, or a dragged thumb
    // would not stay under the pointer.
    const SliderPoint centre = pointThumbCentre({c.x.get(), c.y.get()}, trackConfiguration(c), size.width(),
                                                size.height(), thumbSize_.width(), thumbSize_.height());
    return {centre.x, centre.y};
}

QSize RectangularPointSliderStyle::minimumSize() const {
    // Both sides get a minimum, as the thumb moves along both; fractions round up, 43.5 to 44.
    return {int(std::ceil(thumbInteractiveSize_.width())), int(std::ceil(thumbInteractiveSize_.height()))};
}

QSizePolicy RectangularPointSliderStyle::sizePolicy() const {
    return {QSizePolicy::Expanding, QSizePolicy::Expanding};
}

void RectangularPointSliderStyle::paint(QPainter& painter, const PointSliderStyleConfiguration& c,
                                        const SliderPaintContext& context) const {
    const QRectF area(QPointF(0, 0), context.size);
    track_->paint(painter, area, {{c.x.get(), c.y.get()}, trackConfiguration(c), context.colors});
    const QRectF frame = centredRect(thumbCentre(c, context.size), thumbSize_);
    if (frame.intersects(area)) thumb_->paint(painter, frame, context.thumbState(SliderPart::thumb));
}

std::optional<SliderGrip> RectangularPointSliderStyle::grip(const PointSliderStyleConfiguration& c, QSizeF size,
                                                            QPointF point) const {
    // The thumb comes first and so wins over the track where they overlap. Its grip carries a
    // distance of 10, the track's 0.
    if (centredRect(thumbCentre(c, size), thumbSize_.expandedTo(thumbInteractiveSize_)).contains(point))
        return SliderGrip{SliderPart::thumb, pointThumbDragDistance};
    if (options_.contains(PointSliderOptions::interactiveTrack) &&
        track_->frame(QRectF(QPointF(0, 0), size)).contains(point))
        return SliderGrip{SliderPart::track, 0};
    return std::nullopt;
}

std::optional<SliderPart> RectangularPointSliderStyle::thumbAt(const PointSliderStyleConfiguration& c, QSizeF size,
                                                               QPointF point) const {
    // Tests the drawn frame, not the larger box that grip accepts.
    if (centredRect(thumbCentre(c, size), thumbSize_).contains(point)) return SliderPart::thumb;
    return std::nullopt;
}

void RectangularPointSliderStyle::write(const PointSliderStyleConfiguration& c, QSizeF size, QPointF position) const {
    const SliderPoint point = pointAtPosition({position.x(), position.y()}, trackConfiguration(c), size.width(),
                                              size.height(), thumbSize_.width(), thumbSize_.height());
    // Both values are set even when unchanged, x before y, so code that runs on the x write can
    // still read the old y.
    c.x.set(point.x);
    c.y.set(point.y);
}

void RectangularPointSliderStyle::dragChanged(const PointSliderStyleConfiguration& c, QSizeF size, SliderPart part,
                                              QPointF start, QPointF location) const {
    c.onEditingChanged(true);
    if (part == SliderPart::track) return write(c, size, location);
    // Taken once, before the values move the centre. A press at (52, 47) on a centre of (50, 50)
    // keeps (2, -3), so a pointer at (82, 67) asks for a centre of (80, 70).
    if (!c.dragOffset.get()) {
        const QPointF centre = thumbCentre(c, size);
        c.dragOffset.set(SliderPoint{start.x() - centre.x(), start.y() - centre.y()});
    }
    const SliderPoint offset = c.dragOffset.get().value_or(SliderPoint{});
    write(c, size, location - QPointF(offset.x, offset.y));
}

void RectangularPointSliderStyle::dragEnded(const PointSliderStyleConfiguration& c, SliderPart part) const {
    // Cleared so that the next thumb drag measures from its own press point.
    if (part == SliderPart::thumb) c.dragOffset.set(std::nullopt);
    c.onEditingChanged(false);
}

}  // namespace velorin::ui
