// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG through libjpeg-turbo's TurboJPEG interface.
#include <turbojpeg.h>

#include "platform/imaging/Codecs.h"
#include "platform/log/Log.h"

namespace velorin::imaging::codecs {

namespace {

// The smallest of TurboJPEG's scaled sizes that covers minWidth x minHeight.
void shrink(int& width, int& height, int minWidth, int minHeight) {
    // A minimum missing on either side keeps the full size.
    if (minWidth <= 0 || minHeight <= 0) return;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    int bestWidth = width, bestHeight = height;
    for (int i = 0; factors && i < count; ++i) {
        const int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
        // Starting from the full size and accepting only narrower results rules out factors that
        // enlarge. For 4000 x 3000 wanted at 1000 x 700, 1/4 gives 1000 x 750 and fits, while 1/8
        // gives 500 x 375 and is too small. A picture already below the minimum stays as it is.
        if (w >= minWidth && h >= minHeight && w < bestWidth && h <= bestHeight) bestWidth = w, bestHeight = h;
    }
    width = bestWidth;
    height = bestHeight;
}

}  // namespace

ImageRef decodeJpeg(const uint8_t* data, std::size_t size, int minWidth, int minHeight) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return nullptr;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    ImageRef result;
    if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colourspace) != 0) {
        log::error(std::string("JPEG: unreadable data: ") + tjGetErrorStr2(tj));
    } else if (acceptableSize(width, height)) {
        // Comes after the size check, so the limit applies to the declared size, not to the
        // reduced one.
        shrink(width, height, minWidth, minHeight);
        auto image = Image::create(width, height, ImageLayout::bgrx, AlphaMode::none);
        // TurboJPEG derives its scale from the width and height passed, so they must be those
        // shrink chose. The row size is passed because rows are padded to 64 bytes.
        if (image && tjDecompress2(tj, data, static_cast<unsigned long>(size), image->pixels().data, width,
                                   static_cast<int>(image->rowBytes()), height, TJPF_BGRX, 0) == 0) {
            result = image;
        } else if (image) {
            log::error(std::string("JPEG: damaged data: ") + tjGetErrorStr2(tj));
        }
    }
    tjDestroy(tj);
    return result;
}

std::vector<uint8_t> encodeJpeg(const Buffer& bgra, int quality) {
    std::vector<uint8_t> out;
    // Bad arguments give an empty result without a log line.
    if (!bgra.valid(4) || quality < 1 || quality > 100) return out;
    tjhandle tj = tjInitCompress();
    if (!tj) return out;
    // Starting from null makes TurboJPEG allocate the output, which tjFree releases below on
    // success and failure alike.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, bgra.data, bgra.width, static_cast<int>(bgra.rowBytes), bgra.height, TJPF_BGRX, &jpeg, &size,
                    TJSAMP_420, quality, 0) == 0 &&
        size > 0) {
        out.assign(jpeg, jpeg + size);
    } else {
        log::error(std::string("JPEG: cannot encode: ") + tjGetErrorStr2(tj));
    }
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

}  // namespace velorin::imaging::codecs
