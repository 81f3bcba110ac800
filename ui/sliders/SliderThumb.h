// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thumb: what a style draws at a value's position, inside the frame the
// style gives it. The style is shared and keeps no state, so what a thumb
// shows of the pointer (hover) comes from the slider that paints it.

#include <QPainter>
#include <QRectF>

namespace velorin::ui {

struct ThumbState {
    // The pointer is inside the thumb's frame (not counted while a button is
    // held: pressing and dragging leave it as it was).
    bool hovered = false;
};

class SliderThumb {
public:
    virtual ~SliderThumb() = default;
    virtual void paint(QPainter& painter, const QRectF& frame, const ThumbState& state) const = 0;
};

}  // namespace velorin::ui
