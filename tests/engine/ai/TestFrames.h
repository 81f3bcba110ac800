// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Frames for the AI background tests: the test photo of a person and
// synthetic pictures.

#include <cstdlib>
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

// Mean of a one-byte-per-pixel buffer over a rectangle, in [0, 1].
inline double meanOf(const media::PixelBufferRef& plane, int x0, int y0, int w, int h) {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) sum += plane->baseAddress()[y * plane->bytesPerRow() + x];
    return sum / (255.0 * w * h);
}

}  // namespace velorin::test
