// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Frames for the AI background tests: the test photo of a person and
// synthetic pictures.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/VImageConvert.h"
#include "platform/imaging/ImageFile.h"
#include "platform/media/PixelBuffer.h"

namespace velorin::test {

// The photo of a person as a BGRA frame of width x height (stretched).
inline media::PixelBufferRef personPhoto(int width, int height) {
    const char* path = std::getenv("VELORIN_TEST_PHOTO");
    auto image = imaging::readImageFile(path ? path : "");
    if (!image) return nullptr;
    auto bgra = VImageConvert::cgImageToBuffer(image);
    auto frame = VImageConvert::bufferToPixelBuffer(bgra.view(), bgra.width(), bgra.height());
    return frame ? VImageConvert::scale(frame, width, height) : nullptr;
}

// `photo` moved `dx` pixels to the right, its left columns repeating the
// first one (a person stepping across the picture).
inline media::PixelBufferRef shiftedPhoto(const media::PixelBufferRef& photo, int dx) {
    auto out = media::PixelBuffer::create(photo->width(), photo->height(), media::PixelFormat::BGRA);
    if (!out) return nullptr;
    for (int y = 0; y < photo->height(); ++y) {
        const uint8_t* s = photo->baseAddress() + y * photo->bytesPerRow();
        uint8_t* d = out->baseAddress() + y * out->bytesPerRow();
        for (int x = 0; x < photo->width(); ++x) std::memcpy(d + 4 * x, s + 4 * std::max(0, x - dx), 4);
    }
    return out;
}

// The difference of two one-byte-per-pixel buffers of one size that this
// share of the pixels stays within (0.99: the 99th percentile), in levels.
inline int percentileDifference(const media::PixelBufferRef& a, const media::PixelBufferRef& b, double share) {
    std::array<std::size_t, 256> counts{};
    for (int y = 0; y < a->height(); ++y)
        for (int x = 0; x < a->width(); ++x)
            ++counts[std::abs(int(a->baseAddress()[y * a->bytesPerRow() + x]) -
                              int(b->baseAddress()[y * b->bytesPerRow() + x]))];
    const auto wanted = static_cast<std::size_t>(share * a->width() * a->height());
    std::size_t seen = 0;
    for (int level = 0; level < 256; ++level)
        if ((seen += counts[level]) >= wanted) return level;
    return 255;
}

// Mean of a one-byte-per-pixel buffer over a rectangle, in [0, 1].
inline double meanOf(const media::PixelBufferRef& plane, int x0, int y0, int w, int h) {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) sum += plane->baseAddress()[y * plane->bytesPerRow() + x];
    return sum / (255.0 * w * h);
}

}  // namespace velorin::test
