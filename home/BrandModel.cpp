// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BrandModel.h"

#include <QPointer>

#include <algorithm>
#include <utility>

#include "core/ConfigDb.h"
#include "home/MainThreadQt.h"

namespace velorin {

BrandModel::BrandModel(std::shared_ptr<Layer> layer, PublishFrame publishFrame)
    : overlay_(std::move(layer)),
      publishFrame_(std::move(publishFrame)),
      files_(dispatch::Queue::createSerial("com.velorin.brand.file")) {}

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
        break;  // no picture yet, or an unreadable one: the overlay that was there stays
    }
    wantedPath_ = path;
    std::optional<Size> straight;
    if (result.outcome == BrandOverlay::Outcome::shown && result.shown.wantsStraight)
        straight = Size{result.shown.width, result.shown.height};
    if (style.brandOpened && path) lookAtFile(*path, straight);
}

// What a look found off the main thread.
struct BrandModel::Look {
    std::string path;
    std::optional<BrandPicture::Stamp> stamp;  // none: the file cannot be read
    bool decoded = false;                      // it was not the file known, and was decoded
    BrandPicture picture;
    std::optional<Size> straight;  // asked for, and made (its picture may be null) from the file known
    media::PixelBufferRef straightPicture;
};

void BrandModel::lookAtFile(const std::string& path, std::optional<Size> straight) {
    if (looking_) {
        lookAgain_ = path;
        lookAgainStraight_ = straight;
        return;
    }
    looking_ = true;
    // The file as it was when it was last decoded: into the picture held,
    // or into none.
    const BrandPicture* held = overlay_.held(path);
    const std::optional<BrandPicture::Stamp> known =
        path == failedPath_ ? failedStamp_ : held ? held->file : std::nullopt;
    files_->async([weak = QPointer<BrandModel>(this), path, known, straight] {
        Look look;
        look.path = path;
        look.stamp = BrandPicture::Stamp::of(path);
        if (look.stamp && look.stamp != known) {
            look.decoded = true;
            look.picture = BrandPicture::load(path);
        } else if (look.stamp && straight) {
            auto picture = BrandPicture::loadScaled(path, (*straight)[0], (*straight)[1]);
            // A file written meanwhile is looked at again by the next apply.
            if (BrandPicture::Stamp::of(path) == look.stamp) {
                look.straight = straight;
                look.straightPicture = std::move(picture);
            }
        }
        dispatch::postToMain(weak, [look = std::move(look)](BrandModel& self) mutable { self.looked(look); });
    });
}

void BrandModel::looked(Look& look) {
    looking_ = false;
    const auto again = std::exchange(lookAgain_, std::nullopt);
    const auto againStraight = std::exchange(lookAgainStraight_, std::nullopt);
    if (look.decoded) ++decodeCount_;
    if (look.straight) ++straightCount_;
    // Made from the file the overlay holds, still the one asked for.
    const BrandPicture* held = overlay_.held(look.path);
    if (look.straight && look.path == wantedPath_ && held && held->file == look.stamp) {
        overlay_.adoptStraight(look.path, (*look.straight)[0], (*look.straight)[1], std::move(look.straightPicture));
        applyBrand();  // shows it, and looks once more
        return;
    }
    // A picture of a file no longer asked for would only take the held one's place.
    if (look.decoded && look.picture && look.path == wantedPath_) {
        overlay_.adopt(look.path, std::move(look.picture));
        failedPath_.clear();
        failedStamp_.reset();
        applyBrand();  // shows it, and looks once more
        return;
    }
    if (look.decoded && !look.picture) {
        failedPath_ = look.path;
        failedStamp_ = look.stamp;
    }
    if (again) lookAtFile(*again, againStraight);
}

void BrandModel::removeBrand() {
    overlay_.removeBrand();
    if (publishFrame_) publishFrame_(nullptr);
}

}  // namespace velorin
