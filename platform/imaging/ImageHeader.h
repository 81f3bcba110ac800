// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a picture file's first bytes say about it, read without decoding a
// single pixel: its format and the size its header declares. A size read
// here is only a claim; decoding checks the data itself.

#include <cstddef>
#include <cstdint>

namespace velorin::imaging {

enum class ImageFormat { unknown, png, jpeg, webp, gif, bmp, heic };

// The format the data's signature names; unknown for anything else.
ImageFormat imageFormatOf(const uint8_t* data, std::size_t size);

struct ImageHeader {
    ImageFormat format = ImageFormat::unknown;
    // The declared size; 0 x 0 when the header cannot be read.
    long long width = 0;
    long long height = 0;
};

ImageHeader readImageHeader(const uint8_t* data, std::size_t size);

}  // namespace velorin::imaging
