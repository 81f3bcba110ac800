// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/StillBackground.h"

#include "core/ImageHelper.h"
#include "core/VImageConvert.h"
#include "platform/bundle/Bundle.h"
#include "platform/imaging/Alpha.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {

// A bundle picture's name is a plain file name inside the bundle's image
// folder: no separators and no parent steps.
bool plainImageName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

}  // namespace

Size StillBackground::outputSize(int width) {
    if (width <= 1280) return {1280, 720};
    if (width <= 1920) return {1920, 1080};
    return {3840, 2160};
}

bool StillBackground::acceptedName(const std::string& url, bool local) {
    if (local || plainImageName(url)) return true;
    log::error("background picture name \"" + url + "\" is no plain name; refused");
    return false;
}

namespace {

// A decoded picture larger than a background may be is refused.
imaging::ImageRef withinStillLimits(imaging::ImageRef image) {
    if (image && (image->width() > StillBackground::kMaxSide || image->height() > StillBackground::kMaxSide)) {
        log::error("background picture of " + std::to_string(image->width()) + "x" + std::to_string(image->height()) +
                   " is too large; refused");
        return nullptr;
    }
    return image;
}

}  // namespace

imaging::ImageRef StillBackground::decode(const std::string& url, bool local) {
    imaging::ImageRef image;
    if (local) {
        image = ImageHelper::loadCGImage(url);
    } else if (auto path = bundle::imageAssetPath(url)) {
        image = ImageHelper::loadCGImage(*path);
    }
    return withinStillLimits(std::move(image));
}

StillBackground StillBackground::prepare(const std::string& url, bool local, std::optional<int> blur) {
    return prepare(decode(url, local), blur);
}

StillBackground StillBackground::prepare(imaging::ImageRef decoded, std::optional<int> blur) {
    StillBackground still;
    still.blur = blur;
    // A decoded picture is ours alone: its pixels become the buffer as they are.
    auto buffer = VImageConvert::imageToPixelBuffer(withinStillLimits(std::move(decoded)));
    if (!buffer) return still;
    {
        // Scaled and blurred as straight alpha, the picture's transparent
        // parts must hold nothing of what the file kept there.
        media::PixelBufferLock lock(buffer);
        imaging::fillUnderTransparent(imaging::Buffer::of(*buffer));
    }
    const Size size = outputSize(buffer->width());
    still.sharp = VImageConvert::scale(buffer, static_cast<int>(size.width), static_cast<int>(size.height));
    if (still.sharp && blur && *blur >= 1)
        still.blurred = VImageConvert::boxBlur(still.sharp, static_cast<float>(*blur) / 100.0f);
    return still;
}

}  // namespace velorin
