// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/ImageView.h"

#include "platform/screen/PixelRows.h"

namespace velorin::screen {

// Both functions refuse a buffer of another format or size before a single pixel is written, then
// leave the differing row strides and the opaque alpha to copyRowsOpaque.
bool copyToBuffer(const ImageView& image, media::PixelBuffer& buffer) {
    if (!image.data || buffer.format() != media::PixelFormat::BGRA || buffer.width() != image.width ||
        buffer.height() != image.height) {
        return false;
    }
    copyRowsOpaque(image.data, image.bytesPerRow, buffer.baseAddress(), buffer.bytesPerRow(), image.width,
                   image.height);
    return true;
}

bool copyBandToBuffer(const ImageView& band, int firstRow, media::PixelBuffer& buffer) {
    // The rows left below firstRow bound the band: a 1080-row buffer with firstRow 1000 takes 80
    // rows and refuses 81.
    if (!band.data || buffer.format() != media::PixelFormat::BGRA || buffer.width() != band.width || firstRow < 0 ||
        band.height > buffer.height() - firstRow) {
        return false;
    }
    copyRowsOpaque(band.data, band.bytesPerRow, buffer.baseAddress() + firstRow * buffer.bytesPerRow(),
                   buffer.bytesPerRow(), band.width, band.height);
    return true;
}

}  // namespace velorin::screen
