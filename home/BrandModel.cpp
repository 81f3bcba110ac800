// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BrandModel.h"

#include <algorithm>
#include <utility>

#include "core/ConfigDb.h"

namespace velorin {

BrandModel::BrandModel(std::shared_ptr<Layer> layer, PublishFrame publishFrame)
    : overlay_(std::move(layer)), publishFrame_(std::move(publishFrame)) {}

void BrandModel::loadBrandConfig() {
    auto config = std::make_shared<BrandConfig>();
    config->load();
    setBrandDataConfig(config);
    applyBrand();
}

void BrandModel::applyBrand() {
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
    const auto path = ConfigDb::shared().query(BrandConfig::kFilePathKey);
    // A logo just imported comes decoded; taken once the settings name its copy.
    if (config->importedPicture && path == config->importedPath) {
        overlay_.adopt(*path, std::exchange(config->importedPicture, {}));
        config->importedPath.clear();
    }
    const auto result = overlay_.applyBrand(style, path);
    switch (result.outcome) {
    case BrandOverlay::Outcome::removed:
        // Through the same hop as a shown picture, so the last change wins.
        if (publishFrame_) publishFrame_(nullptr);
        break;
    case BrandOverlay::Outcome::shown:
        config->imageWidth = result.shown.imageWidth;
        config->imageHeight = result.shown.imageHeight;
        config->setOffset_x(result.shown.offsetX);
        config->setOffset_y(result.shown.offsetY);
        if (publishFrame_) publishFrame_(result.shown.picture);
        break;
    case BrandOverlay::Outcome::unchanged:
        break;  // an unreadable image leaves the overlay that was there
    }
}

void BrandModel::removeBrand() {
    overlay_.removeBrand();
    if (publishFrame_) publishFrame_(nullptr);
}

}  // namespace velorin
