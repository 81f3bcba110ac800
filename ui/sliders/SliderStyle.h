// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A slider style: a stateless strategy that lays a slider out, paints it and
// turns the gestures on it into writes through the configuration's bindings.
// One style object serves every slider it is set for; the only drag state is
// the slider's drag offset, reached through the configuration.
//
// The slider runs the gestures the style asks for: a press on a part the
// style grips starts a drag of that part with the grip's minimum distance
// (0: the press is the first change; otherwise the pointer must first move
// that far from the press point, Euclidean). A press and release that never
// got that far is a tap.

#include <QPainter>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QSizePolicy>

#include <optional>

#include "ui/sliders/SliderThumb.h"
#include "ui/sliders/SliderTrack.h"

namespace velorin::ui {

enum class SliderPart { thumb, lowerThumb, upperThumb, track };

// What a press took hold of.
struct SliderGrip {
    SliderPart part = SliderPart::thumb;
    double minimumDistance = 0;
};

// What a style paints with besides its configuration.
struct SliderPaintContext {
    QSizeF size;
    SliderColors colors;
    std::optional<SliderPart> hoveredThumb;

    ThumbState thumbState(SliderPart part) const { return {hoveredThumb == part}; }
};

template <class Configuration>
class SliderStyle {
public:
    virtual ~SliderStyle() = default;

    // The slider's minimum size, and how it takes more space.
    virtual QSize minimumSize() const = 0;
    virtual QSizePolicy sizePolicy() const = 0;

    virtual void paint(QPainter& painter, const Configuration& configuration, const SliderPaintContext& context) const = 0;

    // The part a press at `point` takes hold of, if any.
    virtual std::optional<SliderGrip> grip(const Configuration& configuration, QSizeF size, QPointF point) const = 0;
    // The thumb whose drawn frame holds `point` (for hover).
    virtual std::optional<SliderPart> thumbAt(const Configuration& configuration, QSizeF size, QPointF point) const = 0;

    // One change event of a drag of `part` that began at `start`.
    virtual void dragChanged(const Configuration& configuration, QSizeF size, SliderPart part, QPointF start,
                             QPointF location) const = 0;
    virtual void dragEnded(const Configuration& configuration, SliderPart part) const = 0;
    virtual void tapped(const Configuration&, SliderPart) const {}
};

}  // namespace velorin::ui
