// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BrandPicture.h"

#include <filesystem>

#include "core/ImageHelper.h"
#include "core/VImageConvert.h"
#include "home/BrandConfig.h"
#include "platform/imaging/Alpha.h"

namespace velorin {

namespace {

// The decoded picture as BGRA, ready to scale.
media::PixelBufferRef scalable(imaging::ImageRef decoded) {
    auto picture = VImageConvert::imageToPixelBuffer(std::move(decoded));
    if (!picture) return nullptr;
    // Scaled as straight alpha, the logo's transparent parts must hold
    // nothing of what the file kept there.
    media::PixelBufferLock lock(picture);
    imaging::fillUnderTransparent(imaging::Buffer::of(*picture));
    return picture;
}

}  // namespace

BrandPicture BrandPicture::prepare(imaging::ImageRef decoded) {
    if (!decoded) return {};
    BrandPicture out;
    out.imageWidth = decoded->width();
    out.imageHeight = decoded->height();
    auto picture = scalable(std::move(decoded));
    if (!picture) return {};
    // The overlay at the top of the zoom is the largest one this image gives.
    const auto [w, h] = BrandConfig::overlaySizeOf(out.imageWidth, out.imageHeight, 100);
    if (w > 0 && h > 0 && w < out.imageWidth && h < out.imageHeight) {
        picture = VImageConvert::scale(picture, static_cast<int>(w), static_cast<int>(h));
        if (!picture) return {};
    }
    out.picture = std::move(picture);
    return out;
}

std::optional<BrandPicture::Stamp> BrandPicture::Stamp::of(const std::string& path) {
    std::error_code error;
    Stamp stamp;
    stamp.size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    stamp.modified = std::filesystem::last_write_time(path, error).time_since_epoch().count();
    if (error) return std::nullopt;
    return stamp;
}

BrandPicture BrandPicture::load(const std::string& path) {
    // Stamped first: a file written while it is decoded is read again.
    const auto stamp = Stamp::of(path);
    if (!stamp) return {};
    BrandPicture out = prepare(ImageHelper::loadCGImage(path));
    if (out) out.file = stamp;
    return out;
}

media::PixelBufferRef BrandPicture::loadScaled(const std::string& path, int width, int height) {
    auto picture = scalable(ImageHelper::loadCGImage(path));
    return picture ? VImageConvert::scale(picture, width, height) : nullptr;
}

}  // namespace velorin
