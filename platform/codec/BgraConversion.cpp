// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/BgraConversion.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include "platform/imaging/YuvConvert.h"

namespace velorin::codec {

namespace {

using Convert = imaging::Error (*)(const imaging::Buffer&, const imaging::Buffer&, const imaging::Buffer&,
                                   imaging::YuvRange, const imaging::Buffer&, imaging::RgbOrder);

// Describes a plane in place, without copying, so the result is usable only as long as the frame's
// data. Width and height are the plane's own, which for subsampled chroma are smaller than the
// picture's.
imaging::Buffer planeOf(const AVFrame& frame, int index, int width, int height) {
    return {frame.data[index], width, height, static_cast<std::size_t>(frame.linesize[index])};
}

// Little-endian samples of `depth` bits rounded to 8 bits, into `out`.
imaging::Buffer narrowed(const AVFrame& frame, int index, int width, int height, int depth, uint8_t* out) {
    const int shift = depth - 8;
    // Adding half a step before the shift rounds to nearest. At 10 bits the shift is 2 and half is
    // 2, so 64 becomes 66 >> 2 = 16. The depth has to be above 8, or this would shift by a
    // negative count.
    const int half = 1 << (shift - 1);
    for (int y = 0; y < height; ++y) {
        // The offset is computed signed because FFmpeg allows a negative linesize for pictures
        // stored bottom-up.
        const uint8_t* row = frame.data[index] + static_cast<std::ptrdiff_t>(y) * frame.linesize[index];
        uint8_t* to = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            const int v = (row[2 * x] | row[2 * x + 1] << 8) + half;
            // Rounding can overshoot at the top: a 10-bit 1023 gives 1025 >> 2 = 256, which is
            // clamped to 255.
            to[x] = static_cast<uint8_t>(v >> shift > 255 ? 255 : v >> shift);
        }
    }
    return {out, width, height, static_cast<std::size_t>(width)};
}

// A sample of plane `index` at (x, y): one byte, or `depth` bits in two
// little-endian bytes rounded to 8 bits as narrowed() rounds them.
inline uint8_t sampleAt(const AVFrame& frame, int index, int x, int y, int depth) {
    const uint8_t* row = frame.data[index] + static_cast<std::ptrdiff_t>(y) * frame.linesize[index];
    // Returning here also keeps 8-bit samples away from the rounding below, whose shift count
    // would be -1.
    if (depth == 8) return row[x];
    const int shift = depth - 8;
    const int v = (row[2 * x] | row[2 * x + 1] << 8) + (1 << (shift - 1));
    return static_cast<uint8_t>(v >> shift > 255 ? 255 : v >> shift);
}

// A picture coded as RGB (the identity matrix: G, B and R planes, as
// High 4:4:4 gives it): its samples as they are, no matrix and no range.
CodecStatus rgbPlanesToBGRA(const AVFrame& frame, const AVPixFmtDescriptor& layout, media::PixelBuffer& destination) {
    const int depth = layout.comp[0].depth;
    // Subsampled planes are refused because the loop below reads all three at the same x and y.
    if (layout.log2_chroma_w != 0 || layout.log2_chroma_h != 0 || depth < 8 || depth > 16)
        return CodecStatus::unsupportedDataFormat;
    for (int c = 0; c < 3; ++c) {
        const AVComponentDescriptor& component = layout.comp[c];
        // sampleAt() assumes samples packed one after another from the row's start, with their
        // value in the low bits; any other arrangement would be misread.
        if (component.depth != depth || component.shift != 0 || component.offset != 0 ||
            component.step != (depth > 8 ? 2 : 1))
            return CodecStatus::unsupportedDataFormat;
    }
    // FFmpeg lists RGB components in the order R, G, B, whatever plane each lies in. For GBRP that
    // gives r = 2, g = 0 and b = 1.
    const int r = layout.comp[0].plane, g = layout.comp[1].plane, b = layout.comp[2].plane;
    uint8_t* base = destination.baseAddress();
    const std::size_t stride = destination.bytesPerRow();
    for (int y = 0; y < frame.height; ++y) {
        uint8_t* to = base + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < frame.width; ++x, to += 4) {
            to[0] = sampleAt(frame, b, x, y, depth);
            to[1] = sampleAt(frame, g, x, y, depth);
            to[2] = sampleAt(frame, r, x, y, depth);
            to[3] = 255;
        }
    }
    return CodecStatus::success;
}

}  // namespace

CodecStatus convertToBGRA(const AVFrame& frame, media::PixelBuffer& destination, std::vector<uint8_t>& scratch) {
    if (destination.format() != media::PixelFormat::BGRA || destination.width() != frame.width ||
        destination.height() != frame.height)
        return CodecStatus::parameterError;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    // Exactly three components leaves out gray and alpha formats. Big-endian samples would be
    // assembled the wrong way round, and hardware frames don't hold plain sample planes in data.
    if (!layout || layout->nb_components != 3 || (layout->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 ||
        (layout->flags & (AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_HWACCEL)) != 0)
        return CodecStatus::unsupportedDataFormat;
    // RGB has to branch off before the plane check below, which GBRP would fail because its first
    // component lies in plane 2.
    if ((layout->flags & AV_PIX_FMT_FLAG_RGB) != 0) return rgbPlanesToBGRA(frame, *layout, destination);
    // Three planes of samples alike: 8 bits a byte, or more in two bytes.
    const int depth = layout->comp[0].depth;
    if (depth < 8 || depth > 16) return CodecStatus::unsupportedDataFormat;
    for (int c = 0; c < 3; ++c) {
        const AVComponentDescriptor& component = layout->comp[c];
        // Requiring a plane for each component turns away semi-planar layouts such as NV12, where
        // U and V share plane 1.
        if (component.plane != c || component.depth != depth || component.shift != 0 ||
            component.step != (depth > 8 ? 2 : 1))
            return CodecStatus::unsupportedDataFormat;
    }
    // Each chroma layout by our exact conversion.
    Convert convert = nullptr;
    if (layout->log2_chroma_w == 1 && layout->log2_chroma_h == 1)
        convert = imaging::i420ToRgb;  // what phones send
    else if (layout->log2_chroma_w == 1 && layout->log2_chroma_h == 0)
        convert = imaging::i422ToRgb;
    else if (layout->log2_chroma_w == 0 && layout->log2_chroma_h == 0)
        convert = imaging::i444ToRgb;
    else
        return CodecStatus::unsupportedDataFormat;
    // Chroma sizes round up so that an odd last column or row keeps its chroma: a width of 5 at
    // 4:2:0 has 3 chroma columns.
    const int cw = AV_CEIL_RSHIFT(frame.width, layout->log2_chroma_w);
    const int ch = AV_CEIL_RSHIFT(frame.height, layout->log2_chroma_h);
    // The YUVJ formats imply full range by themselves, even when color_range is not set.
    const bool fullRange = frame.color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                           format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    imaging::Buffer y = planeOf(frame, 0, frame.width, frame.height);
    imaging::Buffer u = planeOf(frame, 1, cw, ch);
    imaging::Buffer v = planeOf(frame, 2, cw, ch);
    if (depth > 8) {
        const std::size_t luma = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
        const std::size_t chroma = static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch);
        // Y, U and V lie back to back: a 4x4 picture at 4:2:0 takes 16 + 4 + 4 bytes, with U at 16
        // and V at 20. The resize comes before any pointer is taken, since it may move the memory.
        scratch.resize(luma + 2 * chroma);
        y = narrowed(frame, 0, frame.width, frame.height, depth, scratch.data());
        u = narrowed(frame, 1, cw, ch, depth, scratch.data() + luma);
        v = narrowed(frame, 2, cw, ch, depth, scratch.data() + luma + chroma);
    }
    // Narrowing keeps the range, as 10-bit video luma of 64 to 940 becomes 16 to 235, so the same
    // range choice serves every depth.
    const imaging::Error e = convert(y, u, v, fullRange ? imaging::YuvRange::full : imaging::YuvRange::video,
                                     imaging::Buffer::of(destination), imaging::RgbOrder::bgra);
    return e == imaging::Error::none ? CodecStatus::success : CodecStatus::parameterError;
}

CodecStatus convertToBGRA(const AVFrame& frame, media::PixelBuffer& destination) {
    // Stays empty for 8-bit and RGB pictures; for deeper YUV it is allocated anew on each call,
    // which the other overload avoids.
    std::vector<uint8_t> scratch;
    return convertToBGRA(frame, destination, scratch);
}

}  // namespace velorin::codec
