// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BlankFrame.h"

#include <cstring>

namespace velorin {

// Passes a composed frame through and remembers its size, or answers with a cached black buffer of
// that size. The first composed frame shuts out the usual size for good.
void BlankFrame::setUsualSize(int width, int height) {
    std::lock_guard lock(mutex_);
    if (composedOnce_) return;
    width_ = width;
    height_ = height;
}

media::PixelBufferRef BlankFrame::frameFor(const media::PixelBufferRef& composed) {
    std::lock_guard lock(mutex_);
    if (composed) {
        width_ = composed->width();
        height_ = composed->height();
        composedOnce_ = true;
        return composed;
    }
    if (width_ < 1 || height_ < 1) return nullptr;
    // A size change makes a new buffer instead of altering the old one, which earlier callers may
    // still hold.
    if (!black_ || black_->width() != width_ || black_->height() != height_) {
        black_ = media::PixelBuffer::create(width_, height_, media::PixelFormat::BGRA);
        if (!black_) return nullptr;
        for (int y = 0; y < height_; ++y) {
            uint8_t* row = black_->baseAddress() + static_cast<std::size_t>(y) * black_->bytesPerRow();
            std::memset(row, 0, static_cast<std::size_t>(width_) * 4);
            // Zeroed BGRA is fully transparent; byte 3 of each pixel is its alpha.
            for (int x = 0; x < width_; ++x) row[4 * x + 3] = 0xFF;
        }
    }
    return black_;
}

}  // namespace velorin
