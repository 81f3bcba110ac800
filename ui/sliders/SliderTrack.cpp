// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/SliderTrack.h"

#include <QGuiApplication>

#include "ui/sliders/SliderShapes.h"

namespace velorin::ui {

// Supplies the colours, default fills and masks of tracks, and the routine that combines them.
// Views and masks are closures that work out their geometry from the rectangle passed at paint
// time, so one can serve tracks of any size. A style's optional view or mask goes through the
// OrDefault functions first, because an empty std::function throws when called.
SliderColors SliderColors::from(const QPalette& palette) {
    return {palette.color(QPalette::Highlight), palette.color(QPalette::PlaceholderText)};
}

SliderColors SliderColors::platform() { return from(QGuiApplication::palette()); }

TrackMask capsuleMask() {
    return [](const QRectF& segment) { return capsulePath(segment); };
}

namespace {

TrackView accentCapsule(Qt::Orientation orientation) {
    return [orientation](QPainter& painter, const QRectF& area, const SliderColors& colors) {
        constexpr double thickness = 3;
        // Centred across the track: in an area 44 high starting at 0, the band runs from 20.5 to
        // 23.5.
        const QRectF band = orientation == Qt::Horizontal
                                ? QRectF(area.left(), area.center().y() - thickness / 2, area.width(), thickness)
                                : QRectF(area.center().x() - thickness / 2, area.top(), thickness, area.height());
        painter.fillPath(capsulePath(band), colors.accent);
    };
}

}  // namespace

TrackView defaultHorizontalValueView() { return accentCapsule(Qt::Horizontal); }
TrackView defaultVerticalValueView() { return accentCapsule(Qt::Vertical); }

TrackView viewOrDefault(TrackView view, Qt::Orientation orientation) {
    if (view) return view;
    return orientation == Qt::Horizontal ? defaultHorizontalValueView() : defaultVerticalValueView();
}

TrackMask maskOrDefault(TrackMask mask) { return mask ? std::move(mask) : capsuleMask(); }

TrackView filledView(TrackMask mask, QColor colour) {
    // Mask and colour are captured by value, so the view can outlive the caller's arguments.
    return [mask = std::move(mask), colour](QPainter& painter, const QRectF& area, const SliderColors&) {
        painter.fillPath(mask(area), colour);
    };
}

void paintMaskedView(QPainter& painter, const QRectF& area, const QRectF& segment, const TrackView& view,
                     const TrackMask& mask, const SliderColors& colors) {
    // Written as negated comparisons so that a NaN size is turned away too.
    if (!(segment.width() > 0) || !(segment.height() > 0)) return;
    painter.save();
    // Intersecting keeps a clip the caller already set; restore() then brings that clip back.
    painter.setClipPath(mask(segment), Qt::IntersectClip);
    // The view gets the whole area, not the segment, so its content stays put while a moving value
    // only uncovers more or less of it.
    view(painter, area, colors);
    painter.restore();
}

}  // namespace velorin::ui
