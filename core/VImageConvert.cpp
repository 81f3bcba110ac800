// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/VImageConvert.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Queue.h"
#include "platform/imaging/Alpha.h"
#include "platform/imaging/BoxBlur.h"
#include "platform/imaging/Geometry.h"
#include "platform/imaging/ImageFile.h"
#include "platform/log/Log.h"

namespace velorin {

using imaging::Buffer;
using imaging::Error;
using imaging::OwnedBuffer;
using media::PixelBuffer;
using media::PixelBufferRef;
using media::PixelFormat;

namespace {

// Moves BGRA frames between images, plain processing buffers and pixel buffers, and scales, pads,
// fades, blurs or copies them. Sources are checked first, then a destination is allocated and an
// imaging routine fills it; a result is handed out only when that routine reports no error, except
// in padToAspect, setAlpha and boxBlur, which have fallbacks of their own. The channel map chosen
// here from the image layout drives both the buffer and the pixel-buffer conversions, and an
// identity map also opens the way to lending an image's memory without a copy.
imaging::ChannelMap mapToBgra(imaging::ImageLayout layout) {
    switch (layout) {
    case imaging::ImageLayout::rgba: return {2, 1, 0, 3};
    case imaging::ImageLayout::argb: return {3, 2, 1, 0};
    case imaging::ImageLayout::bgra:
    case imaging::ImageLayout::bgrx: break;
    }
    return {0, 1, 2, 3};
}

OwnedBuffer imageToBuffer(const imaging::ImageRef& image, const imaging::ChannelMap& map) {
    if (!image) return {};
    const Buffer& pixels = image->pixels();
    OwnedBuffer out = OwnedBuffer::allocate(pixels.width, pixels.height);
    if (out.empty() || imaging::permuteChannels(pixels, out.view(), map) != Error::none) return {};
    return out;
}

// Covers null as well as a wrong format, so callers may dereference the buffer once this answers
// true.
bool isBgra(const PixelBufferRef& p) { return p && p->format() == PixelFormat::BGRA; }

}  // namespace

OwnedBuffer VImageConvert::cgImageToBuffer(const imaging::ImageRef& image) {
    // The null test must come first because the layout is read before imageToBuffer makes its own
    // check.
    return image ? imageToBuffer(image, mapToBgra(image->layout())) : OwnedBuffer{};
}

OwnedBuffer VImageConvert::copyCGImageToBuffer(const imaging::ImageRef& image) {
    // The identity map ignores the layout, so an RGBA image stays RGBA and the caller has to know
    // the order.
    return imageToBuffer(image, {0, 1, 2, 3});
}

PixelBufferRef VImageConvert::imageToPixelBuffer(imaging::ImageRef image) {
    if (!image) return nullptr;
    const Buffer& pixels = image->pixels();
    const imaging::ChannelMap map = mapToBgra(image->layout());
    // Lending needs a sole owner, since the resulting buffer may be written and another holder
    // would see its picture change. The image is taken by value, so a caller must move it in or
    // pass a temporary; a copy kept outside raises the count and forces the conversion below.
    if (map == imaging::ChannelMap{0, 1, 2, 3} && !image->pixelBuffer() && image.use_count() == 1) {
        const PixelBuffer::ExternalPlane plane{pixels.data, pixels.rowBytes};
        // The release callback owns the image, which keeps the plane's memory alive for as long as
        // the callback is held. Moving the pointer into it does not move the image, so the
        // reference to its pixels stays valid.
        return PixelBuffer::createWithPlanes(pixels.width, pixels.height, PixelFormat::BGRA, &plane, 1,
                                             [owner = std::move(image)] {});
    }
    PixelBufferRef out = PixelBuffer::create(pixels.width, pixels.height, PixelFormat::BGRA);
    if (!out || imaging::permuteChannels(pixels, Buffer::of(*out), map) != Error::none) return nullptr;
    return out;
}

PixelBufferRef VImageConvert::bufferToPixelBuffer(const Buffer& buffer, int width, int height) {
    if (!imaging::validSize(width, height) || !buffer.valid(4) || width > buffer.width || height > buffer.height)
        return nullptr;
    PixelBufferRef out = PixelBuffer::create(width, height, PixelFormat::BGRA);
    if (!out) return nullptr;
    // Narrowing the width and height while keeping the source's row stride makes the copy take the
    // top-left corner and skip the rest of each row.
    const Buffer src{buffer.data, width, height, buffer.rowBytes};
    if (imaging::copyPixels(src, Buffer::of(*out)) != Error::none) return nullptr;
    return out;
}

VImageConvert::BufferResult VImageConvert::pixelBufferToBuffer(const PixelBufferRef& pixelBuffer) {
    // The result starts out as failed, so each early return reports failure; the flag is cleared
    // only once the pixels are in place.
    BufferResult result;
    if (!isBgra(pixelBuffer)) return result;
    OwnedBuffer out = OwnedBuffer::allocate(pixelBuffer->width(), pixelBuffer->height());
    if (out.empty() || imaging::copyPixels(Buffer::of(*pixelBuffer), out.view()) != Error::none) return result;
    result.buffer = std::move(out);
    result.failed = false;
    return result;
}

OwnedBuffer VImageConvert::permuteChannels(const Buffer& buffer, const imaging::ChannelMap& map) {
    if (!buffer.valid(4)) return {};
    OwnedBuffer out = OwnedBuffer::allocate(buffer.width, buffer.height);
    if (out.empty() || imaging::permuteChannels(buffer, out.view(), map) != Error::none) return {};
    return out;
}

// Reversing four bytes is its own inverse, so both directions use one map: 10, 20, 30, 255 becomes
// 255, 30, 20, 10 and back again.
OwnedBuffer VImageConvert::bgraToArgb(const Buffer& buffer) { return permuteChannels(buffer, {3, 2, 1, 0}); }
OwnedBuffer VImageConvert::argbToBgra(const Buffer& buffer) { return permuteChannels(buffer, {3, 2, 1, 0}); }

PixelBufferRef VImageConvert::scale(const PixelBufferRef& pixelBuffer, int width, int height) {
    return scaleInBands(pixelBuffer, width, height, 1);
}

PixelBufferRef VImageConvert::scaleInBands(const PixelBufferRef& pixelBuffer, int width, int height, int bands,
                                           media::PixelBufferPool* pool) {
    if (!pixelBuffer || !imaging::validSize(width, height)) return nullptr;
    media::PixelBufferLock lock(pixelBuffer, PixelBuffer::readOnly);
    // This test precedes the format check, so a buffer of the right size passes through in
    // whatever format it has. The caller then shares the input and must not treat it as a private
    // copy.
    if (pixelBuffer->width() == width && pixelBuffer->height() == height) return pixelBuffer;
    if (!isBgra(pixelBuffer)) return nullptr;
    // A pool is used only if its width, height and format all match; otherwise it is ignored and a
    // buffer is created directly.
    const bool pooled = pool && pool->attributes().width == width && pool->attributes().height == height &&
                        pool->attributes().format == PixelFormat::BGRA;
    PixelBufferRef out = pooled ? pool->createPixelBuffer() : PixelBuffer::create(width, height, PixelFormat::BGRA);
    if (!out) return nullptr;
    const Buffer src = Buffer::of(*pixelBuffer), dst = Buffer::of(*out);
    if (bands <= 1) return imaging::scale(src, dst) == Error::none ? out : nullptr;
    // The lambda refers to local views, which is sound because the call waits for the bands to
    // finish. A band that fails makes the whole result null instead of a partly scaled picture.
    const bool done = dispatch::concurrentRows(
        height, bands, [&](int first, int end) { return imaging::scaleRows(src, dst, first, end) == Error::none; });
    return done ? out : nullptr;
}

PixelBufferRef VImageConvert::padToAspect(const Buffer& buffer, double ratio) {
    if (!buffer.valid(4) || !std::isfinite(ratio) || ratio <= 0) {
        log::error("padToAspect: refusing an empty picture or a ratio that is not positive");
        return nullptr;
    }
    const double w = buffer.width, h = buffer.height;
    double canvasW = w, canvasH = h, offX = 0, offY = 0;
    // A target narrower than the picture adds height, otherwise width is added. For 1920 x 1080,
    // ratio 1 gives a 1920 x 1920 canvas with offY 420, and ratio 2 gives 2160 x 1080 with offX
    // 120.
    if (ratio < w / h) {
        canvasH = w / ratio;
        offY = (canvasH - h) / 2;
    } else {
        canvasW = h * ratio;
        offX = (canvasW - w) / 2;
    }
    // Must run before the casts, as converting a double too large for int is undefined. After
    // truncation the longest side allowed is 32768; the negated form also turns away NaN.
    if (!(canvasW < 32769 && canvasH < 32769)) return nullptr;
    // The zero fill is what makes the uncovered border transparent, so only the picture's own
    // rectangle needs writing.
    OwnedBuffer canvas = OwnedBuffer::allocate(static_cast<int>(canvasW), static_cast<int>(canvasH));
    if (canvas.empty()) return nullptr;
    const Buffer target = canvas.view().region(static_cast<int>(offX), static_cast<int>(offY), buffer.width,
                                               buffer.height, 4);
    if (target.empty())
        log::console("ROI is out of bounds.");
    else
        imaging::copyPixels(buffer, target);
    // The canvas is freed on return, so its pixels are copied into a pixel buffer that outlives
    // it.
    return bufferToPixelBuffer(canvas.view(), canvas.width(), canvas.height());
}

PixelBufferRef VImageConvert::setAlpha(const PixelBufferRef& pixelBuffer, float factor) {
    // Null and other formats come back untouched. The same pointer is returned on success and on
    // refusal, so only the log tells them apart, and other holders of the buffer see the new alpha
    // too.
    if (!isBgra(pixelBuffer)) return pixelBuffer;
    media::PixelBufferLock lock(pixelBuffer);
    if (imaging::scaleAlpha(Buffer::of(*pixelBuffer), factor) != Error::none)
        log::error("setAlpha: refusing a factor outside 0 to 1");
    return pixelBuffer;
}

PixelBufferRef VImageConvert::opaqueCopy(const PixelBufferRef& pixelBuffer) {
    if (!isBgra(pixelBuffer)) return nullptr;
    auto copy = PixelBuffer::create(pixelBuffer->width(), pixelBuffer->height(), PixelFormat::BGRA);
    if (!copy) return nullptr;
    media::PixelBufferLock lock(pixelBuffer, PixelBuffer::readOnly);
    if (imaging::copyOpaque(Buffer::of(*pixelBuffer), Buffer::of(*copy)) != Error::none) return nullptr;
    return copy;
}

PixelBufferRef VImageConvert::copyViaPNG(const PixelBufferRef& pixelBuffer) {
    if (!isBgra(pixelBuffer)) return nullptr;
    std::vector<uint8_t> png;
    {
        media::PixelBufferLock lock(pixelBuffer, PixelBuffer::readOnly);
        png = imaging::encodeImage(Buffer::of(*pixelBuffer), imaging::ImageFileFormat::png);
    }
    if (png.empty()) return nullptr;
    // The decoded image is passed as a temporary, so it can qualify for lending its pixels without
    // another copy.
    return imageToPixelBuffer(imaging::decodeImage(png.data(), png.size()));
}

int VImageConvert::boxKernelSize(float strength) {
    // NaN fails both comparisons and so never reaches the cast. The result is odd, giving the box
    // a centre pixel, and lies between 1 and 101: strength 0 gives 1, 0.25 gives 25, 0.5 gives 51
    // and 1 gives 101.
    const int k = (strength >= 0.0f && strength <= 1.0f) ? static_cast<int>(strength * 100.0f) : 50;
    return (k - k % 2) + 1;
}

PixelBufferRef VImageConvert::boxBlur(const PixelBufferRef& pixelBuffer, float strength) {
    if (!isBgra(pixelBuffer)) return pixelBuffer;
    media::PixelBufferLock lock(pixelBuffer, PixelBuffer::readOnly);
    PixelBufferRef out = PixelBuffer::create(pixelBuffer->width(), pixelBuffer->height(), PixelFormat::BGRA);
    // Failure hands back the input itself, so a caller that means to write to the result must
    // first compare it with what it passed in.
    if (!out) return pixelBuffer;
    const Error e = imaging::boxBlur(Buffer::of(*pixelBuffer), Buffer::of(*out), boxKernelSize(strength));
    return e == Error::none ? out : pixelBuffer;
}

}  // namespace velorin
