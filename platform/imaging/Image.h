// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A still picture in memory with its byte layout stated, so no conversion
// has to guess the channel order or the alpha convention.
//
// Layouts are named by byte order in memory: bgra is blue, green, red, alpha
// (a little-endian 32-bit word 0xAARRGGBB: "alpha first, 32-bit little
// endian"); bgrx has an unused fourth byte. Alpha is straight (colours not
// multiplied by alpha) unless the image says premultiplied. Rows are rounded
// up to 64 bytes.

#include <memory>

#include "platform/imaging/Buffer.h"
#include "platform/media/PixelBuffer.h"

namespace velorin::imaging {

enum class ImageLayout { bgra, rgba, bgrx, argb };
enum class AlphaMode { straight, premultiplied, none };

class Image;
using ImageRef = std::shared_ptr<const Image>;

class Image {
public:
    // A zero-filled image to fill through pixels(); nothing for a bad size.
    static std::shared_ptr<Image> create(int width, int height, ImageLayout layout, AlphaMode alpha);
    // An image over the pixels of a 'BGRA' pixel buffer, without a copy: the
    // image keeps the buffer alive, and whoever hands the buffer on must not
    // write into it any more. Nothing for a null buffer or another format.
    static std::shared_ptr<Image> over(media::PixelBufferRef buffer, AlphaMode alpha);

    int width() const { return view_.width; }
    int height() const { return view_.height; }
    std::size_t rowBytes() const { return view_.rowBytes; }
    const uint8_t* data() const { return view_.data; }
    ImageLayout layout() const { return layout_; }
    AlphaMode alphaMode() const { return alpha_; }
    // Writable view, for whoever fills a freshly created image.
    const Buffer& pixels() const { return view_; }
    // The pixel buffer under an image made by over(); none for one of its own.
    const media::PixelBufferRef& pixelBuffer() const { return buffer_; }

private:
    Image() = default;
    OwnedBuffer owned_;
    media::PixelBufferRef buffer_;
    Buffer view_;
    ImageLayout layout_ = ImageLayout::bgra;
    AlphaMode alpha_ = AlphaMode::straight;
};

}  // namespace velorin::imaging
