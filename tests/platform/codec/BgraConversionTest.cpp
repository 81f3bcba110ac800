// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of more than 8 bits a sample become BGRA as the 8-bit picture of
// their samples rounded to 8 bits does, in each chroma layout.
#include "platform/codec/BgraConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "platform/media/PixelBuffer.h"

namespace {

using SampleAt = std::function<int(int plane, int x, int y)>;

// A planar picture of `format`, its samples as `sampleAt` gives them.
AVFrame* planarPicture(AVPixelFormat format, int width, int height, const SampleAt& sampleAt) {
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    const bool wide = layout->comp[0].depth > 8;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? width : AV_CEIL_RSHIFT(width, layout->log2_chroma_w);
        const int h = plane == 0 ? height : AV_CEIL_RSHIFT(height, layout->log2_chroma_h);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
            for (int x = 0; x < w; ++x) {
                const int v = sampleAt(plane, x, y);
                if (wide) {
                    row[2 * x] = static_cast<uint8_t>(v & 0xFF);
                    row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                } else {
                    row[x] = static_cast<uint8_t>(v);
                }
            }
        }
    }
    return frame;
}

// The BGRA bytes of `frame`, row by row; empty when it was not converted.
std::vector<uint8_t> bgraOf(AVFrame* frame) {
    std::vector<uint8_t> out;
    if (!frame) return out;
    auto image = velorin::media::PixelBuffer::create(frame->width, frame->height, velorin::media::PixelFormat::BGRA);
    if (velorin::codec::convertToBGRA(*frame, *image) == velorin::codec::CodecStatus::success) {
        for (int y = 0; y < image->height(); ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(image->baseAddress()) +
                                 static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(image->bytesPerRow());
            out.insert(out.end(), row, row + 4 * image->width());
        }
    }
    av_frame_free(&frame);
    return out;
}

// Every 8-bit level, luma and chroma, across a small picture.
int eightBitSample(int plane, int x, int y) { return (x * 7 + y * 13 + plane * 50) % 256; }

struct Layouts {
    AVPixelFormat eight, deep;
    int depth;
};
constexpr Layouts kLayouts[] = {
    {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10LE, 10}, {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P10LE, 10},
    {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P10LE, 10}, {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P12LE, 12},
};

TEST(BgraConversion, DeeperSamplesConvertAsTheirEightBitRoundingDoes) {
    constexpr int kWidth = 38, kHeight = 22;
    for (const Layouts& l : kLayouts) {
        SCOPED_TRACE(av_get_pix_fmt_name(l.deep));
        const int shift = l.depth - 8;
        const int half = 1 << (shift - 1);
        const auto eight = bgraOf(planarPicture(l.eight, kWidth, kHeight, eightBitSample));
        ASSERT_EQ(eight.size(), std::size_t{4} * kWidth * kHeight);
        // Below half a level the samples round down to theirs.
        const auto down = bgraOf(planarPicture(l.deep, kWidth, kHeight, [&](int plane, int x, int y) {
            return (eightBitSample(plane, x, y) << shift) + (x + y) % half;
        }));
        EXPECT_TRUE(down == eight);
        // From half a level on they round up to the next (none past the top).
        const auto upEight = bgraOf(planarPicture(l.eight, kWidth, kHeight, [](int plane, int x, int y) {
            return std::min(eightBitSample(plane, x, y) + 1, 255);
        }));
        const auto up = bgraOf(planarPicture(l.deep, kWidth, kHeight, [&](int plane, int x, int y) {
            return (eightBitSample(plane, x, y) << shift) + half + (x + y) % half;
        }));
        EXPECT_TRUE(up == upEight);
    }
}

TEST(BgraConversion, APictureNotInThreePlanesIsRefused) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_NV12;
    frame->width = 16;
    frame->height = 16;
    ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
    std::memset(frame->data[0], 16, static_cast<std::size_t>(frame->linesize[0]) * 16);
    std::memset(frame->data[1], 128, static_cast<std::size_t>(frame->linesize[1]) * 8);
    auto image = velorin::media::PixelBuffer::create(16, 16, velorin::media::PixelFormat::BGRA);
    EXPECT_NE(velorin::codec::convertToBGRA(*frame, *image), velorin::codec::CodecStatus::success);
    av_frame_free(&frame);
}

}  // namespace
