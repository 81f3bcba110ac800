// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/AxisRangeSliderStyle.h"

#include <algorithm>
#include <cmath>

#include "ui/sliders/SliderShapes.h"

namespace velorin::ui {

namespace {
// Draws a two-thumb range slider along one axis and turns drags into a new range. The style itself
// holds looks, options and callbacks; the range, the bounds and the drag offset come with the
// configuration passed to a call, so the methods can be const. Painting and hit-testing both take
// positions from thumbCentre, which keeps what is seen and what is pressed in step. grip decides
// whether a press holds a thumb; dragChanged then handles the moves and dragEnded must close them,
// while tapped serves a press that never became a drag.
constexpr double rangeThumbDragDistance = 10;
}

AxisRangeSliderStyle::AxisRangeSliderStyle(Qt::Orientation orientation, std::shared_ptr<const RangeTrack> track,
                                           RangeThumbs thumbs, RangeSliderOptions options,
                                           RangeSelections selections)
    : orientation_(orientation), track_(std::move(track)), thumbs_(std::move(thumbs)), options_(options),
      selections_(std::move(selections)) {
    // With defaults in place of null thumbs, paint calls both without a check. The track gets no
    // default, so the caller has to pass one.
    if (!thumbs_.lower) thumbs_.lower = std::make_shared<DefaultThumb>();
    if (!thumbs_.upper) thumbs_.upper = std::make_shared<DefaultThumb>();
}

RangeThumbExtents AxisRangeSliderStyle::extents() const {
    if (horizontal()) return {thumbs_.lowerSize.width(), thumbs_.upperSize.width()};
    return {thumbs_.lowerSize.height(), thumbs_.upperSize.height()};
}

QPointF AxisRangeSliderStyle::thumbCentre(SliderPart thumb, ClosedRange<double> r,
                                          const RangeSliderStyleConfiguration& c, QSizeF size) const {
    const bool lower = thumb == SliderPart::lowerThumb;
    const double length = horizontal() ? size.width() : size.height();
    const double along = lower ? rangeLowerCentre(r.lower, c.bounds, length, extents())
                               : rangeUpperCentre(r.upper, c.bounds, length, extents());
    if (horizontal()) return {along, size.height() / 2};
    // Distances count up from the bottom but y grows downwards: in a height of 200, a centre 30
    // along sits at y = 170.
    return {size.width() / 2, size.height() - along};
}

QSize AxisRangeSliderStyle::minimumSize() const {
    // The larger box sets the room across the axis, rounded up, so 30.5 asks for 31; along the
    // axis the minimum is 0.
    const QSizeF box = thumbs_.lowerInteractiveSize.expandedTo(thumbs_.upperInteractiveSize);
    return horizontal() ? QSize(0, int(std::ceil(box.height()))) : QSize(int(std::ceil(box.width())), 0);
}

QSizePolicy AxisRangeSliderStyle::sizePolicy() const {
    return horizontal() ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred)
                        : QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

void AxisRangeSliderStyle::paint(QPainter& painter, const RangeSliderStyleConfiguration& c,
                                 const SliderPaintContext& context) const {
    // Read once, so the track and both thumbs show the same range.
    const ClosedRange<double> r = c.range.get();
    const QRectF area(QPointF(0, 0), context.size);
    const RangeThumbExtents e = extents();
    track_->paint(painter, area, {r, RangeTrackConfiguration(c.bounds, e.lower, e.upper), context.colors});
    const QRectF lower = centredRect(thumbCentre(SliderPart::lowerThumb, r, c, context.size), thumbs_.lowerSize);
    const QRectF upper = centredRect(thumbCentre(SliderPart::upperThumb, r, c, context.size), thumbs_.upperSize);
    // A range far outside the bounds puts thumbs out of sight.
    if (lower.intersects(area)) thumbs_.lower->paint(painter, lower, context.thumbState(SliderPart::lowerThumb));
    if (upper.intersects(area)) thumbs_.upper->paint(painter, upper, context.thumbState(SliderPart::upperThumb));
}

std::optional<SliderPart> AxisRangeSliderStyle::thumbHolding(const RangeSliderStyleConfiguration& c, QSizeF size,
                                                             QPointF point, bool box) const {
    const ClosedRange<double> r = c.range.get();
    // expandedTo takes the larger value in each dimension: a 60 x 20 thumb with a 44 x 44 box is
    // held within 60 x 44, so the box is never smaller than the drawn thumb.
    const QSizeF upperFrame = box ? thumbs_.upperSize.expandedTo(thumbs_.upperInteractiveSize) : thumbs_.upperSize;
    const QSizeF lowerFrame = box ? thumbs_.lowerSize.expandedTo(thumbs_.lowerInteractiveSize) : thumbs_.lowerSize;
    // Upper first, as it is painted last and lies on top where the thumbs overlap.
    if (centredRect(thumbCentre(SliderPart::upperThumb, r, c, size), upperFrame).contains(point))
        return SliderPart::upperThumb;
    if (centredRect(thumbCentre(SliderPart::lowerThumb, r, c, size), lowerFrame).contains(point))
        return SliderPart::lowerThumb;
    return std::nullopt;
}

std::optional<SliderGrip> AxisRangeSliderStyle::grip(const RangeSliderStyleConfiguration& c, QSizeF size,
                                                     QPointF point) const {
    if (const auto thumb = thumbHolding(c, size, point, true)) return SliderGrip{*thumb, rangeThumbDragDistance};
    return std::nullopt;
}

std::optional<SliderPart> AxisRangeSliderStyle::thumbAt(const RangeSliderStyleConfiguration& c, QSizeF size,
                                                        QPointF point) const {
    return thumbHolding(c, size, point, false);
}

void AxisRangeSliderStyle::select(SliderPart thumb) const {
    const auto& callback = thumb == SliderPart::lowerThumb ? selections_.onSelectLower : selections_.onSelectUpper;
    if (callback) callback();
}

void AxisRangeSliderStyle::dragChanged(const RangeSliderStyleConfiguration& c, QSizeF size, SliderPart part,
                                       QPointF start, QPointF location) const {
    const bool lower = part == SliderPart::lowerThumb;
    c.onEditingChanged(true);
    select(part);
    // Captured once per drag, before the range is written; on later moves the centre has already
    // shifted and would give a wrong distance.
    if (!c.dragOffset.get()) {
        const QPointF centre = thumbCentre(part, c.range.get(), c, size);
        c.dragOffset.set(horizontal() ? start.x() - centre.x() : start.y() - centre.y());
    }
    // Keeps the thumb from jumping to the pointer: pressed at x = 105 with its centre at 100, the
    // offset is 5, and a pointer at 125 gives position 120.
    const double offset = c.dragOffset.get().value_or(0);
    const double length = horizontal() ? size.width() : size.height();
    // Along the axis: from the left edge, or up from the bottom edge.
    const double position = horizontal() ? location.x() - offset : size.height() - (location.y() - offset);
    const double value = lower ? rangeLowerValueAt(position, length, extents(), c.bounds, c.step)
                               : rangeUpperValueAt(position, length, extents(), c.bounds, c.step);
    const bool push = options_.contains(RangeSliderOptions::pushesOtherThumb);
    // Read after the callbacks above, which may have changed the range, so the value is applied to
    // the current ends.
    const ClosedRange<double> now = c.range.get();
    c.range.set(lower ? rangeAfterLowerDrag(now, value, push) : rangeAfterUpperDrag(now, value, push));
}

void AxisRangeSliderStyle::dragEnded(const RangeSliderStyleConfiguration& c, SliderPart) const {
    // Cleared before the callback, so a listener told of the end finds no offset left from this
    // drag.
    c.dragOffset.set(std::nullopt);
    c.onEditingChanged(false);
}

// A tap reports the thumb but leaves the range alone and signals no editing.
void AxisRangeSliderStyle::tapped(const RangeSliderStyleConfiguration&, SliderPart part) const { select(part); }

}  // namespace velorin::ui
