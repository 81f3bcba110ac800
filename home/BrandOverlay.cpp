// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BrandOverlay.h"

#include <algorithm>

#include "core/VImageConvert.h"
#include "home/BrandConfig.h"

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

void BrandOverlay::adopt(const std::string& path, BrandPicture picture) {
    if (!picture) return;
    heldPath_ = path;
    held_ = std::move(picture);
    straight_.reset();
}

void BrandOverlay::adoptStraight(const std::string& path, int w, int h, media::PixelBufferRef picture) {
    if (!held_ || path != heldPath_) return;
    if (picture && (picture->width() != w || picture->height() != h)) picture = nullptr;
    straight_ = Straight{w, h, std::move(picture)};
}

const BrandPicture* BrandOverlay::held(const std::string& path) const {
    return held_ && heldPath_ == path ? &held_ : nullptr;
}

BrandOverlay::Result BrandOverlay::applyBrand(const BrandStyle& style, const std::optional<std::string>& brandFilePath) {
    if (!style.brandOpened || !brandFilePath) {
        removeBrand();
        return {Outcome::removed, {}};
    }
    const BrandPicture* ready = held(*brandFilePath);
    if (!ready) return {};  // the previous overlay stays until the picture comes

    Shown shown;
    shown.imageWidth = ready->imageWidth;
    shown.imageHeight = ready->imageHeight;
    const auto [w64, h64] = BrandConfig::overlaySizeOf(shown.imageWidth, shown.imageHeight, style.brandZoomValue);
    if (w64 <= 0 || h64 <= 0 || w64 > kMaxSide || h64 > kMaxSide) return {};
    const int w = static_cast<int>(w64), h = static_cast<int>(h64);
    const auto [x, y] = placeBrand(style, w, h);
    // The kept picture at its own size, or one it divides into whole blocks
    // (each overlay pixel then averages the same part of the file as a
    // reduction straight from it), is as good as the file; at another size
    // the file reduced straight to it is, once it has come.
    const bool straightHeld = straight_ && straight_->width == w && straight_->height == h;
    const media::PixelBufferRef& picture = straightHeld && straight_->picture ? straight_->picture : ready->picture;
    const int keptWidth = ready->picture->width(), keptHeight = ready->picture->height();
    const bool whole = keptWidth == ready->imageWidth && keptHeight == ready->imageHeight;
    const bool divides = keptWidth % w == 0 && keptHeight % h == 0;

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
    shown.wantsStraight = !straightHeld && !whole && !divides;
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
