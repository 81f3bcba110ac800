// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Buffer.h"

#include <cstdlib>
#include <cstring>

namespace velorin::imaging {

// Builds pixel views over existing memory and allocates zeroed, row-aligned buffers. Views only
// borrow, so the memory behind them must outlive them; a refused request comes back as an empty
// view or buffer.
bool validSize(int width, int height) { return width >= 1 && height >= 1 && width <= 32768 && height <= 32768; }

Buffer Buffer::of(const media::PixelBuffer& pixelBuffer, std::size_t plane) {
    if (plane >= pixelBuffer.planeCount()) return {};
    return {pixelBuffer.baseAddressOfPlane(plane), pixelBuffer.widthOfPlane(plane), pixelBuffer.heightOfPlane(plane),
            pixelBuffer.bytesPerRowOfPlane(plane)};
}

Buffer Buffer::region(int x, int y, int regionWidth, int regionHeight, int bytesPerPixel) const {
    // Subtracting the region's size, already known to be positive, avoids the overflow x +
    // regionWidth could hit: in a width of 100, a 40-wide region fits at x = 60 but not 61.
    if (empty() || x < 0 || y < 0 || regionWidth < 1 || regionHeight < 1 || x > width - regionWidth ||
        y > height - regionHeight)
        return {};
    return {row(y) + static_cast<std::size_t>(x) * bytesPerPixel, regionWidth, regionHeight, rowBytes};
}

// Memory from std::aligned_alloc must go back through std::free, not delete.
void OwnedBuffer::Free::operator()(uint8_t* p) const { std::free(p); }

OwnedBuffer OwnedBuffer::allocate(int width, int height, int bytesPerPixel) {
    OwnedBuffer out;
    if (!validSize(width, height) || bytesPerPixel < 1 || bytesPerPixel > 16) return out;
    const std::size_t rowBytes = media::alignUp(static_cast<std::size_t>(width) * bytesPerPixel);
    // A whole number of aligned rows, which keeps the size a multiple of the alignment for
    // aligned_alloc.
    const std::size_t size = rowBytes * static_cast<std::size_t>(height);
    auto* p = static_cast<uint8_t*>(std::aligned_alloc(media::kRowAlignment, size));
    if (!p) return out;
    std::memset(p, 0, size);
    out.memory_.reset(p);
    out.view_ = {p, width, height, rowBytes};
    return out;
}

}  // namespace velorin::imaging
