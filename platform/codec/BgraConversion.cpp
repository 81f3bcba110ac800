// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/BgraConversion.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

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
    // Each chroma layout by our exact conversion.
    using Convert = imaging::Error (*)(const imaging::Buffer&, const imaging::Buffer&, const imaging::Buffer&,
                                       imaging::YuvRange, const imaging::Buffer&, imaging::RgbOrder);
    Convert convert = nullptr;
    int cw = frame.width, ch = frame.height;
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:  // what phones send
        convert = imaging::i420ToRgb;
        cw = (frame.width + 1) / 2;
        ch = (frame.height + 1) / 2;
        break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        convert = imaging::i422ToRgb;
        cw = (frame.width + 1) / 2;
        break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        convert = imaging::i444ToRgb;
        break;
    default:
        return CodecStatus::unsupportedDataFormat;
    }
    const imaging::Error e =
        convert(plane(frame, 0, frame.width, frame.height), plane(frame, 1, cw, ch), plane(frame, 2, cw, ch),
                fullRange ? imaging::YuvRange::full : imaging::YuvRange::video, imaging::Buffer::of(destination),
                imaging::RgbOrder::bgra);
    return e == imaging::Error::none ? CodecStatus::success : CodecStatus::parameterError;
}

}  // namespace velorin::codec
