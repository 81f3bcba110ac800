// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Conversions between images, image-processing buffers and pixel buffers, and
// a few whole-picture operations on BGRA frames.
//
// Buffers made here have rows of width * 4 rounded up to 64 bytes and are
// zero-filled; a returned OwnedBuffer belongs to the caller. Failures come
// back as an empty buffer or a null pixel buffer; sizes and ratios that are
// zero, negative or NaN are refused before anything is allocated. Every
// operation is re-entrant and keeps no state.

#include <optional>

#include "platform/imaging/Buffer.h"
#include "platform/imaging/Copy.h"
#include "platform/imaging/Image.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"

namespace velorin {

class VImageConvert {
public:
    struct BufferResult {
        imaging::OwnedBuffer buffer;
        bool failed = true;
    };

    // The image's pixels as blue-green-red-alpha: the channel map follows the
    // image's real byte layout (RGBA -> (2,1,0,3), ARGB -> (3,2,1,0), BGRA and
    // BGRX unchanged).
    static imaging::OwnedBuffer cgImageToBuffer(const imaging::ImageRef& image);
    // The image's pixels in its own channel order.
    static imaging::OwnedBuffer copyCGImageToBuffer(const imaging::ImageRef& image);
    // The image's pixels as a 'BGRA' pixel buffer, channels mapped as
    // cgImageToBuffer maps them. An image with pixels of its own, already in
    // that order and held by nobody else (a picture just decoded), lends them
    // without a copy: the buffer keeps the image alive and may be written.
    // Any other image is converted into a new buffer in one pass.
    static media::PixelBufferRef imageToPixelBuffer(imaging::ImageRef image);
    // A new 'BGRA' pixel buffer of width x height from the top-left of `buffer`
    // (which must be at least that large).
    static media::PixelBufferRef bufferToPixelBuffer(const imaging::Buffer& buffer, int width, int height);
    // A copy of a 'BGRA' pixel buffer's pixels.
    static BufferResult pixelBufferToBuffer(const media::PixelBufferRef& pixelBuffer);
    static imaging::OwnedBuffer permuteChannels(const imaging::Buffer& buffer, const imaging::ChannelMap& map);
    static imaging::OwnedBuffer bgraToArgb(const imaging::Buffer& buffer);
    static imaging::OwnedBuffer argbToBgra(const imaging::Buffer& buffer);
    // The same buffer when it already is width x height, else a new scaled one.
    static media::PixelBufferRef scale(const media::PixelBufferRef& pixelBuffer, int width, int height);
    // The same, byte for byte, with the rows shared out in `bands` among the
    // worker threads (see dispatch::concurrentPerform); the caller waits. A
    // scaled buffer comes from `pool` when one of width x height BGRA
    // buffers is given (it returns there when its last holder lets go).
    static media::PixelBufferRef scaleInBands(const media::PixelBufferRef& pixelBuffer, int width, int height,
                                              int bands, media::PixelBufferPool* pool = nullptr);
    // The picture centred on a transparent canvas of aspect ratio
    // `ratio` (width / height); the canvas size is truncated to whole pixels.
    static media::PixelBufferRef padToAspect(const imaging::Buffer& buffer, double ratio);
    // Alpha of every pixel scaled in place by `factor` (0 to 1); the same buffer.
    static media::PixelBufferRef setAlpha(const media::PixelBufferRef& pixelBuffer, float factor);
    // A new buffer of the same picture with every pixel opaque (alpha 255,
    // the colours as they are).
    static media::PixelBufferRef opaqueCopy(const media::PixelBufferRef& pixelBuffer);
    // Through PNG data and back.
    static media::PixelBufferRef copyViaPNG(const media::PixelBufferRef& pixelBuffer);
    // A new blurred buffer (box of boxKernelSize(strength)), or the input
    // itself when blurring fails.
    static media::PixelBufferRef boxBlur(const media::PixelBufferRef& pixelBuffer, float strength);
    // k = 50 outside [0, 1] (and for NaN), else the integer part of s * 100;
    // the size is (k - k mod 2) + 1.
    static int boxKernelSize(float strength);
};

}  // namespace velorin
