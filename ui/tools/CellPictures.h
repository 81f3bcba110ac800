// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the tool panels draw a cell: the 92 x 56 selection frame in qd_brand,
// which shows as a 2-wide band around the 88 x 52 picture drawn over it, the
// picture clipped to radius 4, and its placeholder.
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRectF>

#include "ui/sliders/SliderShapes.h"

namespace velorin::ui {

inline constexpr QSizeF kFrameSize{92, 56};
inline constexpr QSizeF kPictureSize{88, 52};
inline constexpr double kCellRadius = 4;

// The frame, drawn at `opacity` (0: nothing).
void drawSelectionFrame(QPainter& painter, QPointF centre, double opacity);
// A thumbnail that already fills the picture's box (or a null image: the
// qd_black_3 placeholder).
void drawCellPicture(QPainter& painter, QPointF centre, const QImage& picture);
// An asset's picture fitted into the box with its aspect kept, clipped.
void drawFittedPicture(QPainter& painter, QPointF centre, const QPixmap& picture);
// A whole thumbnail fitted into the box with its aspect kept (or a null
// image: the qd_black_3 placeholder).
void drawFittedCellPicture(QPainter& painter, QPointF centre, const QImage& picture);

}  // namespace velorin::ui
