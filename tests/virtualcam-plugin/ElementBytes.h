// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the velorinvirtualcamsrc element writes for a composed BGRA picture:
// the output's 4:2:0 conversion of it, then libyuv's UYVY (raw form), or the
// NV12 planes packed tightly (surface form).

#include <gtest/gtest.h>
#include <libyuv/convert_from.h>

#include <cstdint>
#include <vector>

#include "core/CVPixelBufferConvert.h"
#include "platform/media/PixelBuffer.h"

namespace velorin::test {

// A picture whose every pixel differs from its neighbours.
inline media::PixelBufferRef gradientPicture(int width, int height) {
    auto frame = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = frame->baseAddress() + y * frame->bytesPerRow() + x * 4;
            p[0] = uint8_t(x * 255 / (width - 1));
            p[1] = uint8_t(y * 255 / (height - 1));
            p[2] = uint8_t((x * y) & 0xff);
            p[3] = 255;
        }
    return frame;
}

inline std::vector<uint8_t> expectedElementBytes(const media::PixelBufferRef& frame, bool nv12) {
    auto yuv = media::PixelBuffer::create(frame->width(), frame->height(),
                                          nv12 ? media::PixelFormat::NV12 : media::PixelFormat::I420);
    EXPECT_EQ(CVPixelBufferConvert::vImage2CVPixelBuffers(frame, yuv), 0);
    std::vector<uint8_t> out;
    if (nv12) {
        for (std::size_t p = 0; p < 2; ++p)
            for (int y = 0; y < yuv->heightOfPlane(p); ++y)
                out.insert(out.end(), yuv->baseAddressOfPlane(p) + y * yuv->bytesPerRowOfPlane(p),
                           yuv->baseAddressOfPlane(p) + y * yuv->bytesPerRowOfPlane(p) + frame->width());
        return out;
    }
    out.resize(std::size_t(frame->width()) * frame->height() * 2);
    libyuv::I420ToUYVY(yuv->baseAddressOfPlane(0), int(yuv->bytesPerRowOfPlane(0)), yuv->baseAddressOfPlane(1),
                       int(yuv->bytesPerRowOfPlane(1)), yuv->baseAddressOfPlane(2), int(yuv->bytesPerRowOfPlane(2)),
                       out.data(), frame->width() * 2, frame->width(), frame->height());
    return out;
}

}  // namespace velorin::test
