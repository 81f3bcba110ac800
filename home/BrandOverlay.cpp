// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BrandOverlay.h"

#include <algorithm>
#include <filesystem>

#include "core/ImageHelper.h"
#include "core/VImageConvert.h"
#include "home/BrandConfig.h"
#include "platform/imaging/Alpha.h"

namespace velorin {

BrandOverlay::BrandOverlay(std::shared_ptr<Layer> layer) : layer_(std::move(layer)) {}

std::array<double, 2> BrandOverlay::placeBrand(const BrandStyle& style, int w, int h) const {
    const double visioWidth = layer_->layouter().visioWidth();
    const double visioHeight = layer_->layouter().visioHeight();
    if (!(visioWidth > 0 && visioHeight > 0)) return {style.offsetX, style.offsetY};
    const bool right = style.position == BrandPosition::rightup || style.position == BrandPosition::rightdown;
    const bool down = style.position == BrandPosition::leftdown || style.position == BrandPosition::rightdown;
    return {right ? visioWidth - w - kMargin : kMargin, down ? visioHeight - h - kMargin : kMargin};
}

media::PixelBufferRef BrandOverlay::decoded(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return nullptr;
    const auto modified = std::filesystem::last_write_time(path, error).time_since_epoch().count();
    if (error) return nullptr;
    if (cache_.picture && cache_.path == path && cache_.size == size && cache_.modified == modified)
        return cache_.picture;
    auto picture = VImageConvert::imageToPixelBuffer(ImageHelper::loadCGImage(path));
    if (!picture) return nullptr;
    {
        // Scaled as straight alpha, the logo's transparent parts must hold
        // nothing of what the file kept there.
        media::PixelBufferLock lock(picture);
        imaging::fillUnderTransparent(imaging::Buffer::of(*picture));
    }
    ++decodeCount_;
    cache_ = Cache{path, size, modified, picture};
    return picture;
}

BrandOverlay::Result BrandOverlay::applyBrand(const BrandStyle& style, const std::optional<std::string>& brandFilePath) {
    if (!style.brandOpened || !brandFilePath) {
        removeBrand();
        return {Outcome::removed, {}};
    }
    const auto picture = decoded(*brandFilePath);
    if (!picture) return {};  // an unreadable file leaves the previous overlay

    Shown shown;
    shown.imageWidth = picture->width();
    shown.imageHeight = picture->height();
    const auto [w64, h64] = BrandConfig::overlaySizeOf(shown.imageWidth, shown.imageHeight, style.brandZoomValue);
    if (w64 <= 0 || h64 <= 0 || w64 > kMaxSide || h64 > kMaxSide) return {};
    const int w = static_cast<int>(w64), h = static_cast<int>(h64);
    const auto [x, y] = placeBrand(style, w, h);

    // Always a buffer of our own: the kept picture is never faded, and the
    // tick may still be drawing the previous overlay.
    media::PixelBufferRef overlay;
    if (picture->width() == w && picture->height() == h) {
        auto copy = VImageConvert::pixelBufferToBuffer(picture);
        if (!copy.failed) overlay = VImageConvert::bufferToPixelBuffer(copy.buffer.view(), w, h);
    } else {
        overlay = VImageConvert::scale(picture, w, h);
    }
    if (!overlay) return {};
    // A stored transparency outside 0..100 is held to the nearest end.
    const float alpha = std::clamp(static_cast<float>(style.transparencyValue) / 100.0f, 0.0f, 1.0f);
    if (alpha != 1.0f && !VImageConvert::setAlpha(overlay, alpha)) return {};

    setBrandElement(overlay, x, y, w, h);
    shown.picture = overlay;
    shown.width = w;
    shown.height = h;
    shown.offsetX = x;
    shown.offsetY = y;
    return {Outcome::shown, shown};
}

void BrandOverlay::setBrandElement(const media::PixelBufferRef& buffer, double x, double y, int w, int h) {
    if (!brandElement_) {
        brandElement_ = std::make_shared<SceneElement>();
        brandElement_->setZDeep(3);
        brandElement_->setType(ElementType::brand);
    }
    brandElement_->setRoi(layer_->visioToNormalize(Rect{x, y, double(w), double(h)}));
    brandElement_->setBuffer(buffer);
    std::lock_guard lock(layer_->mergeLock());
    layer_->putElement(brandElement_);
}

void BrandOverlay::removeBrand() {
    if (!brandElement_) return;
    std::lock_guard lock(layer_->mergeLock());
    layer_->removeElement(brandElement_->id());
}

}  // namespace velorin
