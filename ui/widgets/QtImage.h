// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture of the controller or a model as a QImage over the same bytes: no
// copy, no conversion. The QImage keeps the picture alive while it lives.
//
// Formats follow the byte layout and alpha of the picture: bgra straight is
// ARGB32, bgra premultiplied ARGB32_Premultiplied, bgrx (or bgra without
// alpha) RGB32, rgba RGBA8888 (or its premultiplied form). A layout Qt cannot
// read in place (argb) gives a null image.

#include <QImage>

#include "platform/imaging/Image.h"

namespace velorin::ui {

QImage qtImage(const imaging::ImageRef& image);

}  // namespace velorin::ui
