// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture the controller publishes, as a QImage over the picture's own
// memory: no copy and no conversion. The QImage keeps the picture alive (its
// cleanup function holds the reference), so the pixels stay valid as long as
// the QImage or any shallow copy of it lives, and are let go after the last.
//
// The format follows the picture's byte layout and alpha: bgra straight is
// ARGB32, bgra premultiplied ARGB32_Premultiplied, bgrx (or bgra without
// alpha) RGB32; rgba maps to the RGBA8888 pair likewise. A layout QImage has
// no format for (argb) gives a null image and a log line.
//
// The QImage is read-only: constBits() is the picture's data(); anything that
// would write into it detaches into a copy first, so the picture is never
// written.

#include <QImage>

#include "platform/imaging/Image.h"

namespace velorin::ui {

QImage qtImage(imaging::ImageRef image);

// The QImage format for a layout and alpha, or Format_Invalid.
QImage::Format qtImageFormat(imaging::ImageLayout layout, imaging::AlphaMode alpha);

}  // namespace velorin::ui
