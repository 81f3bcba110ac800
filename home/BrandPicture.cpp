// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BrandPicture.h"

#include "core/ImageHelper.h"
#include "core/VImageConvert.h"
#include "home/BrandConfig.h"
#include "platform/imaging/Alpha.h"

namespace velorin {

BrandPicture BrandPicture::prepare(imaging::ImageRef decoded) {
    if (!decoded) return {};
    BrandPicture out;
    out.imageWidth = decoded->width();
    out.imageHeight = decoded->height();
    auto picture = VImageConvert::imageToPixelBuffer(std::move(decoded));
    if (!picture) return {};
    {
        // Scaled as straight alpha, the logo's transparent parts must hold
        // nothing of what the file kept there.
        media::PixelBufferLock lock(picture);
        imaging::fillUnderTransparent(imaging::Buffer::of(*picture));
    }
    // The overlay at the top of the zoom is the largest one this image gives.
    const auto [w, h] = BrandConfig::overlaySizeOf(out.imageWidth, out.imageHeight, 100);
    if (w > 0 && h > 0 && w < out.imageWidth && h < out.imageHeight) {
        picture = VImageConvert::scale(picture, static_cast<int>(w), static_cast<int>(h));
        if (!picture) return {};
    }
    out.picture = std::move(picture);
    return out;
}

BrandPicture BrandPicture::load(const std::string& path) { return prepare(ImageHelper::loadCGImage(path)); }

}  // namespace velorin
