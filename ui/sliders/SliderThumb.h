// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thumb: what a style draws at a value's position, inside the frame the
// style gives it. The style is shared and keeps no state, so what a thumb
// shows of the pointer (hover) comes from the slider that paints it.
//
// A thumb's picture is drawn once per frame size, state and pixel ratio and
// then only copied, at the nearest whole pixel: drawing antialiased circles
// and soft shadows on every drag event costs far more (Qt hands fills of that
// many spans to its thread pool).

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <array>

namespace velorin::ui {

struct ThumbState {
    // The pointer is inside the thumb's frame (not counted while a button is
    // held: pressing and dragging leave it as it was).
    bool hovered = false;
};

class SliderThumb {
public:
    virtual ~SliderThumb() = default;
    void paint(QPainter& painter, const QRectF& frame, const ThumbState& state) const;

protected:
    // Draws the thumb for `frame` (the picture's own coordinates).
    virtual void draw(QPainter& painter, const QRectF& frame, const ThumbState& state) const = 0;
    // How far the drawing reaches outside the frame (a shadow, a ring).
    virtual double overhang() const { return 0; }

private:
    struct Picture {
        QSizeF frame;
        qreal ratio = 0;
        QImage image;
    };
    // One picture for each hover state; GUI thread only.
    mutable std::array<Picture, 2> pictures_;
};

}  // namespace velorin::ui
