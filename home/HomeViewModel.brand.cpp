// SPDX-License-Identifier: GPL-3.0-or-later
// The brand overlay: BrandOverlay loads, sizes, places and fades the image
// and keeps the brand element in the scene; the controller hands it the
// settings in force, writes the placement back into them and publishes the
// picture for the preview.
#include <algorithm>

#include "core/ConfigDb.h"
#include "home/HomeViewModel.h"

namespace velorin {

void HomeViewModel::applyBrand() {
    const auto config = brandDataConfig();
    if (!config) return;
    BrandStyle style;
    style.brandOpened = config->brandOpened();
    // A settings file may hold any number; the overlay is laid out within
    // the panel's range (the config keeps what it read).
    style.transparencyValue = std::clamp<int64_t>(config->transparencyValue(), 0, 100);
    style.brandZoomValue = std::clamp<int64_t>(config->brandZoomValue(), 0, 100);
    style.position = config->position();
    style.offsetX = config->offset_x();
    style.offsetY = config->offset_y();
    const auto result = brandOverlay_->applyBrand(style, ConfigDb::shared().query(BrandConfig::kFilePathKey));
    switch (result.outcome) {
    case BrandOverlay::Outcome::removed:
        // Through the same hop as a shown picture, so the last change wins.
        publishBrandFrame(nullptr);
        break;
    case BrandOverlay::Outcome::shown:
        config->imageWidth = result.shown.imageWidth;
        config->imageHeight = result.shown.imageHeight;
        config->setOffset_x(result.shown.offsetX);
        config->setOffset_y(result.shown.offsetY);
        publishBrandFrame(result.shown.picture);
        break;
    case BrandOverlay::Outcome::unchanged:
        break;  // an unreadable image leaves the overlay that was there
    }
}

void HomeViewModel::removeBrand() {
    brandOverlay_->removeBrand();
    publishBrandFrame(nullptr);
}

}  // namespace velorin
