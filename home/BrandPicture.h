// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A brand image made ready for the overlay: the decoded file as BGRA, made no
// larger than the largest overlay it can give (at the zoom's top), with the
// size of the file's own picture, from which the overlay's size is counted.
// A 8000 x 8000 logo is kept as 480 x 480, so that laying it out again (a
// slider moved, the preview resized) scales little. Making one takes as long
// as a decoding: never on the main thread for a large file.

#include <string>

#include "platform/imaging/Image.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

struct BrandPicture {
    media::PixelBufferRef picture;  // null: nothing could be made
    int imageWidth = 0;             // the file's picture
    int imageHeight = 0;

    explicit operator bool() const { return picture != nullptr; }

    // From a decoded picture; empty when it is none or cannot be converted.
    static BrandPicture prepare(imaging::ImageRef decoded);
    // Reads and decodes the file at `path` (on the caller's thread).
    static BrandPicture load(const std::string& path);
};

}  // namespace velorin
