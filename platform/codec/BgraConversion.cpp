// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/BgraConversion.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}
#include <libyuv/convert_argb.h>

namespace velorin::codec {

CodecStatus convertToBGRA(const AVFrame& frame, media::PixelBuffer& destination) {
    if (destination.format() != media::PixelFormat::BGRA || destination.width() != frame.width ||
        destination.height() != frame.height)
        return CodecStatus::parameterError;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                           format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    const libyuv::YuvConstants* matrix = fullRange ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    // libyuv's "ARGB" is B, G, R, A in memory: our BGRA.
    uint8_t* dst = destination.baseAddress();
    const int dstStride = static_cast<int>(destination.bytesPerRow());
    using Convert = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int,
                            const libyuv::YuvConstants*, int, int);
    Convert convert = nullptr;
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        convert = libyuv::I420ToARGBMatrix;
        break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        convert = libyuv::I422ToARGBMatrix;
        break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        convert = libyuv::I444ToARGBMatrix;
        break;
    default:
        return CodecStatus::unsupportedDataFormat;
    }
    const int result = convert(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1], frame.data[2],
                               frame.linesize[2], dst, dstStride, matrix, frame.width, frame.height);
    return result == 0 ? CodecStatus::success : CodecStatus::parameterError;
}

}  // namespace velorin::codec
