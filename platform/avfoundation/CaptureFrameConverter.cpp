// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/CaptureFrameConverter.h"

#include <libyuv/convert_argb.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <string>

#include "platform/imaging/Geometry.h"
#include "platform/log/Log.h"

namespace velorin::avfoundation {
namespace {
// Checks a camera frame against its declared layout, turns it into BGRA with TurboJPEG or libyuv,
// and scales it when the caller wants another size. convert() runs the whole path: it validates,
// gets a buffer through bufferFrom() and fills it with decodeInto(), which relies on those checks.
// A frame already of the wanted size is decoded straight into an output buffer; otherwise it
// passes through a native-size buffer first. The JPEG handle and both pools are kept between calls
// without a lock, so one converter serves one thread at a time.
constexpr int kMaxDimension = 8192;
}  // namespace

// May leave jpeg_ null; convert() then refuses MJPEG frames, while YUYV and NV12 still work.
CaptureFrameConverter::CaptureFrameConverter() : jpeg_(tjInitDecompress()) {}

CaptureFrameConverter::~CaptureFrameConverter() {
    if (jpeg_) tjDestroy(static_cast<tjhandle>(jpeg_));
}

media::PixelBufferRef CaptureFrameConverter::bufferFrom(std::shared_ptr<media::PixelBufferPool>& pool, int width,
                                                        int height) {
    // The pool is kept while the size stays the same and replaced when it changes: 1280 x 720
    // buffers share one pool until a 640 x 480 request makes a new one.
    if (!pool || pool->attributes().width != width || pool->attributes().height != height) {
        media::PixelBufferPool::Attributes attributes;
        attributes.width = width;
        attributes.height = height;
        attributes.format = media::PixelFormat::BGRA;
        pool = media::PixelBufferPool::create(attributes);
        if (!pool) return nullptr;
    }
    return pool->createPixelBuffer();
}

bool CaptureFrameConverter::decodeInto(const RawFrame& frame, const media::PixelBufferRef& target) {
    uint8_t* dst = target->baseAddress();
    const int dstStride = static_cast<int>(target->bytesPerRow());
    const int w = target->width();
    const int h = target->height();
    switch (frame.pixelFormat) {
    case V4L2_PIX_FMT_MJPEG:
        if (tjDecompress2(static_cast<tjhandle>(jpeg_), frame.data, static_cast<unsigned long>(frame.size), dst, w,
                          dstStride, h, TJPF_BGRA, 0) != 0) {
            // A corrupt tail still leaves a usable picture; only a hard error drops the frame.
            if (tjGetErrorCode(static_cast<tjhandle>(jpeg_)) != TJERR_WARNING) {
                log::debug(std::string("camera JPEG frame not decodable: ") +
                           tjGetErrorStr2(static_cast<tjhandle>(jpeg_)));
                return false;
            }
        }
        return true;
    case V4L2_PIX_FMT_YUYV:
        return libyuv::YUY2ToARGB(frame.data, static_cast<int>(frame.bytesPerLine), dst, dstStride, w, h) == 0;
    case V4L2_PIX_FMT_NV12: {
        // The interleaved chroma plane follows the luma rows, padding included: with 640 bytes per
        // line and 480 rows it starts at byte 307200.
        const uint8_t* uv = frame.data + std::size_t(frame.bytesPerLine) * frame.height;
        return libyuv::NV12ToARGB(frame.data, static_cast<int>(frame.bytesPerLine), uv,
                                  static_cast<int>(frame.bytesPerLine), dst, dstStride, w, h) == 0;
    }
    default:
        return false;
    }
}

media::PixelBufferRef CaptureFrameConverter::convert(const RawFrame& frame, int width, int height) {
    if (!frame.data || frame.size == 0) return nullptr;
    int frameWidth = frame.width;
    int frameHeight = frame.height;
    if (frame.pixelFormat == V4L2_PIX_FMT_MJPEG) {
        if (!jpeg_) return nullptr;
        int subsampling = 0;
        int colourspace = 0;
        // For MJPEG the size in the JPEG header replaces the one reported with the frame, so the
        // buffer fits what will be decoded.
        if (tjDecompressHeader3(static_cast<tjhandle>(jpeg_), frame.data, static_cast<unsigned long>(frame.size),
                                &frameWidth, &frameHeight, &subsampling, &colourspace) != 0) {
            log::debug("camera JPEG frame without a readable header");
            return nullptr;
        }
    } else {
        const std::size_t luma = std::size_t(frame.bytesPerLine) * frame.height;
        const std::size_t rowBytes = std::size_t(frame.width) * (frame.pixelFormat == V4L2_PIX_FMT_YUYV ? 2 : 1);
        // libyuv is given no buffer length, so short frames must be refused here. NV12 adds half
        // the luma size for chroma: 640 x 480 without padding needs 307200 + 153600 = 460800
        // bytes. YUYV takes two bytes a pixel, so a 640-pixel line needs 1280.
        const std::size_t need = frame.pixelFormat == V4L2_PIX_FMT_NV12 ? luma + luma / 2 : luma;
        if (frame.bytesPerLine < rowBytes || frame.size < need) return nullptr;
    }
    if (frameWidth < 1 || frameHeight < 1 || frameWidth > kMaxDimension || frameHeight > kMaxDimension)
        return nullptr;
    if (width <= 0 || height <= 0) {
        width = frameWidth;
        height = frameHeight;
    }
    const bool scale = width != frameWidth || height != frameHeight;
    auto native = scale ? bufferFrom(nativePool_, frameWidth, frameHeight) : bufferFrom(outputPool_, width, height);
    if (!native || !decodeInto(frame, native)) return nullptr;
    if (!scale) return native;
    auto output = bufferFrom(outputPool_, width, height);
    if (!output) return nullptr;
    // A reduction averages what each pixel covers; an opaque picture stays opaque.
    if (imaging::scale(imaging::Buffer::of(*native), imaging::Buffer::of(*output)) != imaging::Error::none)
        return nullptr;
    return output;
}

}  // namespace velorin::avfoundation
