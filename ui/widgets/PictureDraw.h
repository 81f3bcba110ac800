// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the views draw a picture into a frame: the preview's background and
// camera box, the scene thumbnails and the floating camera window.
//
// The picture keeps its aspect ratio and is scaled to fill the frame (cut
// where it overflows), to fit inside it, or to fill when it is wider than
// high and fit otherwise. Across the frame it is centred; down the frame it
// sits at the top (x = (W - w·s) / 2, y = 0) or in the middle. It is
// clipped to the frame, with rounded corners when a radius is given, and may
// be mirrored left to right (a camera picture as the user sees it). A
// picture drawn at less than half its size is averaged down to the device
// pixels it covers first (the last few such are kept per thread).

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>

class QPainter;

namespace velorin::ui {

enum class PictureFit {
    fill,
    fit,
    fillWhenWide,  // fill when the picture's height is below its width, else fit
};

enum class PictureAlign { top, centre };

struct PictureStyle {
    PictureFit fit = PictureFit::fill;
    PictureAlign align = PictureAlign::top;
    bool mirrored = false;
    qreal radius = 0;  // corners of the clip
};

// fill or fit for a picture of this size (fillWhenWide resolved).
PictureFit resolvedFit(QSizeF picture, PictureFit fit);

// Where the picture lies, unclipped and unmirrored, for `frame`.
QRectF pictureRect(QSizeF picture, const QRectF& frame, PictureFit fit, PictureAlign align = PictureAlign::top);

// The box of a frame's shape in `room`: as large as it allows, centred, in
// whole points (its shape within half a point of the frame's); all of the
// room for an empty frame.
QRectF frameBox(QSizeF frame, QSize room);

// Draws `image` into `frame` with the style (nothing for a null image or an
// empty frame). The painter's state is restored afterwards.
void drawPicture(QPainter& painter, const QImage& image, const QRectF& frame, const PictureStyle& style);

// The picture drawn once into a transparent image of `size` points at
// `devicePixelRatio`, for a view that repaints the same picture often and
// scales it only when the picture or its size changes.
QImage renderPicture(const QImage& image, QSize size, qreal devicePixelRatio, const PictureStyle& style);
// The same into `target`, whose memory is kept when its size and ratio
// already fit: a picture that changes every frame (a live window) costs no
// new image a frame. `target` becomes null for a null image or an empty size.
void renderPictureInto(QImage& target, const QImage& image, QSize size, qreal devicePixelRatio,
                       const PictureStyle& style);

}  // namespace velorin::ui
