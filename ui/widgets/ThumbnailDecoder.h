// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture file made into a thumbnail of a fixed size: decoded through the
// imaging layer (PNG, JPEG, HEIC, WebP, BMP, GIF), scaled to fill the size
// with its aspect ratio kept and the excess cut evenly from both sides.
// Any thread.

#include <QImage>
#include <QSize>

#include <string>

namespace velorin::ui {

// The thumbnail in Format_ARGB32_Premultiplied at `pixels`, or a null image
// when the file cannot be read as a picture.
QImage decodeThumbnail(const std::string& path, QSize pixels);

}  // namespace velorin::ui
