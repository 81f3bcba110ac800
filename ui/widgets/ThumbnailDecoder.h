// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Picture files made into pictures of a bounded size for views: decoded
// through the imaging layer (PNG, JPEG, HEIC, WebP, BMP, GIF) and scaled (a
// reduction averages the area each pixel covers). Any thread.

#include <QImage>
#include <QSize>

#include <string>

namespace velorin::ui {

// The picture scaled to fill `pixels` with its aspect ratio kept, the excess
// cut evenly from both sides; Format_ARGB32_Premultiplied. A null image when
// the file cannot be read as a picture.
QImage decodeThumbnail(const std::string& path, QSize pixels);

// The whole picture, scaled down to fit inside `bound` when it is larger;
// a null image when the file cannot be read as a picture.
QImage decodeFitted(const std::string& path, QSize bound);

}  // namespace velorin::ui
