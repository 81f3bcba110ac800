// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CVPixelBufferConvert.h"

#include "platform/imaging/Buffer.h"
#include "platform/imaging/Copy.h"
#include "platform/imaging/YuvConvert.h"

namespace velorin {

using imaging::Buffer;
using imaging::Error;
using media::PixelFormat;

namespace {

// Converts a picture between two existing buffers by choosing one imaging routine from their pair
// of formats. The entry point at the end checks the arguments first, then sends the pair to one of
// three helpers: packed to packed, packed to YUV, or YUV to packed. The small functions at the top
// sort formats into those groups and give the range and channel order the routines ask for.
// Nothing is remembered between calls, and the outcome travels back as an error that the entry
// point turns into an integer.
bool isPacked(PixelFormat f) {
    return f == PixelFormat::BGRA || f == PixelFormat::RGBA || f == PixelFormat::oneComponent8;
}
bool isYuv(PixelFormat f) {
    return f == PixelFormat::NV12 || f == PixelFormat::NV12FullRange || f == PixelFormat::I420;
}
imaging::YuvRange rangeOf(PixelFormat f) {
    return f == PixelFormat::NV12FullRange ? imaging::YuvRange::full : imaging::YuvRange::video;
}
// Any format but RGBA counts as BGRA here, so callers must deal with oneComponent8 before they
// ask.
imaging::RgbOrder orderOf(PixelFormat f) {
    return f == PixelFormat::RGBA ? imaging::RgbOrder::rgba : imaging::RgbOrder::bgra;
}

Error packedToPacked(const media::PixelBuffer& s, const media::PixelBuffer& d) {
    const Buffer src = Buffer::of(s), dst = Buffer::of(d);
    const PixelFormat a = s.format(), b = d.format();
    if (a == b) return imaging::copyPixels(src, dst, a == PixelFormat::oneComponent8 ? 1 : 4);
    if (a == PixelFormat::oneComponent8) {
        // Grey into 4-byte pixels: the same in either order.
        return imaging::planarToBgra(src, dst, 255);
    }
    if (b == PixelFormat::oneComponent8) return imaging::rgbToLuma(src, orderOf(a), dst);
    // Only BGRA and RGBA remain, in one direction or the other. Exchanging red and blue undoes
    // itself, so one routine serves both.
    return imaging::bgraToRgba(src, dst);
}

Error packedToYuv(const media::PixelBuffer& s, const media::PixelBuffer& d) {
    if (s.format() == PixelFormat::oneComponent8) return Error::unsupportedConversion;
    const Buffer src = Buffer::of(s);
    // I420 keeps its chroma in two planes and NV12 in one, hence three destination planes here and
    // two below.
    if (d.format() == PixelFormat::I420)
        return imaging::rgbToI420(src, orderOf(s.format()), Buffer::of(d, 0), Buffer::of(d, 1), Buffer::of(d, 2),
                                  imaging::YuvRange::video);
    return imaging::rgbToNv12(src, orderOf(s.format()), Buffer::of(d, 0), Buffer::of(d, 1), rangeOf(d.format()));
}

Error yuvToPacked(const media::PixelBuffer& s, const media::PixelBuffer& d) {
    if (d.format() == PixelFormat::oneComponent8) return Error::unsupportedConversion;
    const Buffer dst = Buffer::of(d);
    if (s.format() == PixelFormat::I420)
        return imaging::i420ToRgb(Buffer::of(s, 0), Buffer::of(s, 1), Buffer::of(s, 2), imaging::YuvRange::video, dst,
                                  orderOf(d.format()));
    return imaging::nv12ToRgb(Buffer::of(s, 0), Buffer::of(s, 1), rangeOf(s.format()), dst, orderOf(d.format()));
}

}  // namespace

int32_t CVPixelBufferConvert::vImage2CVPixelBuffers(const media::PixelBufferRef& src,
                                                    const media::PixelBufferRef& dst) {
    if (!src || !dst) return imaging::code(Error::nullPointerArgument);
    const PixelFormat a = src->format(), b = dst->format();
    if (!isPacked(a) && !isPacked(b)) return imaging::code(Error::invalidImageFormat);
    if (src->planeCount() + dst->planeCount() > 8) return imaging::code(Error::memoryAllocation);
    // The helpers do not compare sizes themselves, so this has to come before them.
    if (src->width() != dst->width() || src->height() != dst->height())
        return imaging::code(Error::bufferSizeMismatch);
    // Stays as the answer when one format is packed and the other is neither packed nor YUV, since
    // no branch below then matches.
    Error e = Error::unsupportedConversion;
    if (isPacked(a) && isPacked(b))
        e = packedToPacked(*src, *dst);
    else if (isPacked(a) && isYuv(b))
        e = packedToYuv(*src, *dst);
    else if (isYuv(a) && isPacked(b))
        e = yuvToPacked(*src, *dst);
    return imaging::code(e);
}

}  // namespace velorin
