// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Image-processing buffers.
//
// A Buffer is a plain view of 8-bit pixels: where the first row starts, its
// size in pixels and the distance between rows in bytes. It owns nothing; it
// may point into a PixelBuffer (Buffer::of) or into an OwnedBuffer. Four-byte
// formats are named by their order in memory (BGRA: blue first).
//
// Every operation of this layer takes views and writes into a destination the
// caller provides, so hot paths allocate nothing. Sizes are checked: an
// operation given an empty view, mismatched sizes or rows shorter than the
// width returns an Error and leaves the destination untouched.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/media/PixelBuffer.h"

namespace velorin::imaging {

// Result codes; the numbers follow the image-processing error codes that
// callers log and compare.
enum class Error : int32_t {
    none = 0,
    roiLargerThanInputBuffer = -21766,
    invalidKernelSize = -21767,
    invalidOffsetX = -21769,
    invalidOffsetY = -21770,
    memoryAllocation = -21771,
    nullPointerArgument = -21772,
    invalidParameter = -21773,
    bufferSizeMismatch = -21774,
    invalidRowBytes = -21777,
    invalidImageFormat = -21778,
    unsupportedConversion = -21783,
};

inline int32_t code(Error e) { return static_cast<int32_t>(e); }

struct Buffer {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t rowBytes = 0;

    uint8_t* row(int y) const { return data + static_cast<std::size_t>(y) * rowBytes; }
    bool empty() const { return !data || width < 1 || height < 1; }
    // True when the view is non-empty and each row holds `bytesPerPixel` * width bytes.
    bool valid(int bytesPerPixel) const {
        return !empty() && rowBytes >= static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel);
    }
    // The pixels of one plane of a pixel buffer (plane 0 of a packed format).
    static Buffer of(const media::PixelBuffer& pixelBuffer, std::size_t plane = 0);
    // The part of this view at (x, y) of the given size; an empty view when the
    // region does not lie wholly inside.
    Buffer region(int x, int y, int regionWidth, int regionHeight, int bytesPerPixel) const;
};

// A buffer that owns its memory: rows of width * bytesPerPixel rounded up to
// 64 bytes, 64-byte aligned, zero-filled when made.
class OwnedBuffer {
public:
    OwnedBuffer() = default;
    // Empty (check empty()) for a size below 1x1, above 32768 on a side, or
    // when memory runs out.
    static OwnedBuffer allocate(int width, int height, int bytesPerPixel = 4);

    const Buffer& view() const { return view_; }
    bool empty() const { return view_.empty(); }
    int width() const { return view_.width; }
    int height() const { return view_.height; }
    std::size_t rowBytes() const { return view_.rowBytes; }
    uint8_t* data() const { return view_.data; }

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> memory_;
    Buffer view_;
};

// True for a width and height this layer accepts (1 to 32768 each).
bool validSize(int width, int height);

}  // namespace velorin::imaging
