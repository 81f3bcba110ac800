// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/AxisValueSliderStyle.h"

#include <cmath>

#include "ui/sliders/DefaultThumb.h"
#include "ui/sliders/SliderShapes.h"

namespace velorin::ui {

// Draws a one-thumb slider along one axis and turns drags into values. Painting, hit tests and the
// drag offset all take the thumb's place from thumbCentre, so the thumb is grabbed where it is
// drawn. The value and the drag offset live in the configuration passed to each call, not in this
// object. A drag goes from grip, which names the part, through dragChanged to dragEnded with that
// part. Only the thumb gets a default here, so the track must not be null.
AxisValueSliderStyle::AxisValueSliderStyle(Qt::Orientation orientation, std::shared_ptr<const ValueTrack> track,
                                           std::shared_ptr<const SliderThumb> thumb, QSizeF thumbSize,
                                           QSizeF thumbInteractiveSize, ValueSliderOptions options)
    : orientation_(orientation), track_(std::move(track)),
      thumb_(thumb ? std::move(thumb) : std::make_shared<DefaultThumb>()), thumbSize_(thumbSize),
      thumbInteractiveSize_(thumbInteractiveSize), options_(options) {}

QPointF AxisValueSliderStyle::thumbCentre(double value, const ValueSliderStyleConfiguration& c, QSizeF size) const {
    if (horizontal())
        return {valueThumbCentreX(value, c.bounds, size.width(), thumbSize_.width()), size.height() / 2};
    return {size.width() / 2, verticalValueThumbCentreY(value, c.bounds, size.height(), thumbSize_.height())};
}

QSize AxisValueSliderStyle::minimumSize() const {
    // Rounded up, so an interactive size of 43.5 still gets 44 whole pixels; the 0 below sets no
    // minimum along the axis.
    const int across = int(std::ceil(horizontal() ? thumbInteractiveSize_.height() : thumbInteractiveSize_.width()));
    return horizontal() ? QSize(0, across) : QSize(across, 0);
}

QSizePolicy AxisValueSliderStyle::sizePolicy() const {
    return horizontal() ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred)
                        : QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void AxisValueSliderStyle::paint(QPainter& painter, const ValueSliderStyleConfiguration& c,
                                 const SliderPaintContext& context) const {
    const double value = c.value.get();
    const QRectF area(QPointF(0, 0), context.size);
    track_->paint(painter, area, {value, ValueTrackConfiguration(c.bounds, thumbExtent() / 2), context.colors});
    const QRectF frame = centredRect(thumbCentre(value, c, context.size), thumbSize_);
    // A value far outside the bounds puts the thumb out of sight.
    if (frame.intersects(area)) thumb_->paint(painter, frame, context.thumbState(SliderPart::thumb));
}

std::optional<SliderGrip> AxisValueSliderStyle::grip(const ValueSliderStyleConfiguration& c, QSizeF size,
                                                     QPointF point) const {
    // Tested before the track, so a press where both overlap takes the thumb. With the default
    // sizes the box reaches 22 from the centre, 8.5 beyond the drawn thumb.
    if (centredRect(thumbCentre(c.value.get(), c, size), boxSize()).contains(point))
        return SliderGrip{SliderPart::thumb, 0};
    if (options_.contains(ValueSliderOptions::interactiveTrack) &&
        track_->frame(QRectF(QPointF(0, 0), size)).contains(point))
        return SliderGrip{SliderPart::track, 0};
    return std::nullopt;
}

std::optional<SliderPart> AxisValueSliderStyle::thumbAt(const ValueSliderStyleConfiguration& c, QSizeF size,
                                                        QPointF point) const {
    // Uses the bare thumb size, so a point 15 along the axis from a default thumb's centre can be
    // gripped yet is not on the thumb.
    if (centredRect(thumbCentre(c.value.get(), c, size), thumbSize_).contains(point)) return SliderPart::thumb;
    return std::nullopt;
}

void AxisValueSliderStyle::dragChanged(const ValueSliderStyleConfiguration& c, QSizeF size, SliderPart part,
                                       QPointF start, QPointF location) const {
    c.onEditingChanged(true);
    const double height = size.height();
    if (part == SliderPart::track) {
        c.value.set(horizontal() ? horizontalValueAt(location.x(), size.width(), thumbSize_.width(), c.bounds, c.step)
                                 : verticalTrackValueAt(location.y(), height, thumbSize_.height(), c.bounds, c.step));
        return;
    }
    // Captured before the first write, since later writes move the centre while the press point
    // stays. A press at 105 on a centre of 100 keeps 5, so a pointer at 125 asks for a centre of
    // 120.
    if (!c.dragOffset.get()) {
        const QPointF centre = thumbCentre(c.value.get(), c, size);
        c.dragOffset.set(horizontal() ? start.x() - centre.x() : start.y() - centre.y());
    }
    const double offset = c.dragOffset.get().value_or(0);
    // Screen y grows downwards, so the vertical form passes the distance from the bottom: height
    // 200, y 60 and offset 10 give 150.
    c.value.set(horizontal()
                    ? horizontalValueAt(location.x() - offset, size.width(), thumbSize_.width(), c.bounds, c.step)
                    : verticalValueAt(height - (location.y() - offset), height, thumbSize_.height(), c.bounds, c.step));
}

void AxisValueSliderStyle::dragEnded(const ValueSliderStyleConfiguration& c, SliderPart part) const {
    // Without this the next thumb drag would reuse the old offset; a track drag never sets one.
    if (part == SliderPart::thumb) c.dragOffset.set(std::nullopt);
    c.onEditingChanged(false);
}

}  // namespace velorin::ui
