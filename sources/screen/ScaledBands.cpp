// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/screen/ScaledBands.h"

#include "platform/screen/PixelRows.h"

namespace velorin {

// Scales a grab into a BGRA buffer as its bands arrive: start() ties the scaler to the buffer,
// feed() passes the bands on, and finish() accepts the result only once the scaler is done.
bool ScaledBands::start(int width, int height, media::PixelBuffer& buffer) {
    buffer_ = nullptr;
    if (buffer.format() != media::PixelFormat::BGRA ||
        scaler_.start(width, height, imaging::Buffer::of(buffer)) != imaging::Error::none)
        return false;
    buffer_ = &buffer;
    return true;
}

bool ScaledBands::feed(const screen::ImageView& band, int firstRow) {
    const imaging::Buffer rows{const_cast<uint8_t*>(band.data), band.width, band.height, band.bytesPerRow};
    return scaler_.feed(rows, firstRow) == imaging::Error::none;
}

bool ScaledBands::finish() {
    media::PixelBuffer* buffer = buffer_;
    buffer_ = nullptr;
    if (!buffer || !scaler_.done()) return false;
    // Source and destination are the same rows: the picture stays where it is and only becomes
    // opaque.
    screen::copyRowsOpaque(buffer->baseAddress(), buffer->bytesPerRow(), buffer->baseAddress(), buffer->bytesPerRow(),
                           buffer->width(), buffer->height());
    return true;
}

}  // namespace velorin
