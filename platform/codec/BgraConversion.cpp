// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/BgraConversion.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}
#include <libyuv/convert_argb.h>

#include "platform/imaging/YuvConvert.h"

namespace velorin::codec {

namespace {

imaging::Buffer plane(const AVFrame& frame, int index, int width, int height) {
    return {frame.data[index], width, height, static_cast<std::size_t>(frame.linesize[index])};
}

}  // namespace

CodecStatus convertToBGRA(const AVFrame& frame, media::PixelBuffer& destination) {
    if (destination.format() != media::PixelFormat::BGRA || destination.width() != frame.width ||
        destination.height() != frame.height)
        return CodecStatus::parameterError;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                           format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
        // What phones send: our exact conversion.
        const int cw = (frame.width + 1) / 2, ch = (frame.height + 1) / 2;
        const imaging::Error e = imaging::i420ToRgb(
            plane(frame, 0, frame.width, frame.height), plane(frame, 1, cw, ch), plane(frame, 2, cw, ch),
            fullRange ? imaging::YuvRange::full : imaging::YuvRange::video, imaging::Buffer::of(destination),
            imaging::RgbOrder::bgra);
        return e == imaging::Error::none ? CodecStatus::success : CodecStatus::parameterError;
    }
    // The rarer chroma layouts through libyuv, whose "ARGB" is B, G, R, A in
    // memory: our BGRA.
    const libyuv::YuvConstants* matrix = fullRange ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    using Convert = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int,
                            const libyuv::YuvConstants*, int, int);
    Convert convert = nullptr;
    switch (format) {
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
                               frame.linesize[2], destination.baseAddress(),
                               static_cast<int>(destination.bytesPerRow()), matrix, frame.width, frame.height);
    return result == 0 ? CodecStatus::success : CodecStatus::parameterError;
}

}  // namespace velorin::codec
