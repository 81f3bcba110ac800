// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Saves a BGRA pixel buffer as an RGBA PNG file, to look at a frame.

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/media/PixelBuffer.h"

namespace velorin::test {

// Writes the buffer through libpng one row at a time and returns false if the file cannot be
// opened or libpng reports an error.
inline bool savePng(const media::PixelBuffer& buffer, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, so a failed write below ends in this
    // clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, buffer.width(), buffer.height(), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores red first, so libpng is told that the rows come with blue first; this must
    // precede the first row.
    png_set_bgr(png);
    for (int y = 0; y < buffer.height(); ++y) png_write_row(png, buffer.baseAddress() + y * buffer.bytesPerRow());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

}  // namespace velorin::test
