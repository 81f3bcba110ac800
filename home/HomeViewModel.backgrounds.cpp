// SPDX-License-Identifier: GPL-3.0-or-later
// The backgrounds: the backgrounds model holds the still picture and the live
// sources; the controller gives it the frame road's background side, the
// camera box and the selected scene.
#include "home/HomeViewModel.h"

namespace velorin {

void HomeViewModel::makeBackgroundsModel() {
    // The road's side is reached weakly: live pictures arrive on their
    // sources' threads, also while the controller goes.
    std::weak_ptr<FrameRoad> road = road_;
    BackgroundsModel::Hooks hooks;
    hooks.updateElement = [road](const media::PixelBufferRef& picture) {
        if (auto r = road.lock()) r->updateBackgroundElement(picture);
    };
    hooks.removeElement = [road] {
        if (auto r = road.lock()) r->removeBackgroundElement();
    };
    hooks.publishPreview = [road](const media::PixelBufferRef& picture) {
        if (auto r = road.lock()) r->publishBackgroundFrame(picture);
    };
    hooks.withdrawPreview = [road] {
        if (auto r = road.lock()) r->withdrawBackgroundFrame();
    };
    hooks.publishVideoPreview = [road](const media::PixelBufferRef& picture) {
        if (auto r = road.lock()) r->publishVideoFrame(picture);
    };
    hooks.withdrawVideoPreview = [road] {
        if (auto r = road.lock()) r->withdrawVideoFrame();
    };
    // The model calls these on the main thread only, and goes with the controller.
    hooks.layoutCameraBox = [this](bool full) { layoutCameraBox(full); };
    hooks.saveSceneBackground = [this](const BackgroundItemRef& item) { return saveSceneBackground(item); };
    hooks.selectedSceneBackground = [this]() -> std::optional<BackgroundItemRef> {
        for (const auto& scene : scenes())
            if (scene->selected()) return scene->backgroundSource;
        return std::nullopt;
    };
    backgroundsModel_ = std::make_unique<BackgroundsModel>(std::move(hooks));
}

}  // namespace velorin
