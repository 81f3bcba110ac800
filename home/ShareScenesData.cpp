// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/ShareScenesData.h"

namespace velorin {

ShareScenesData& ShareScenesData::shared() {
    static auto* instance = new ShareScenesData();
    return *instance;
}

std::shared_ptr<CameraFrameOutputDelegate> ShareScenesData::cameraOutputDelegate() const {
    std::lock_guard lock(mutex_);
    return camera_.lock();
}

void ShareScenesData::setCameraOutputDelegate(std::weak_ptr<CameraFrameOutputDelegate> delegate) {
    std::lock_guard lock(mutex_);
    camera_ = std::move(delegate);
}

std::shared_ptr<BackgroundFrameOutputDelegate> ShareScenesData::backgroundOutputDelegate() const {
    std::lock_guard lock(mutex_);
    return background_.lock();
}

void ShareScenesData::setBackgroundOutputDelegate(std::weak_ptr<BackgroundFrameOutputDelegate> delegate) {
    std::lock_guard lock(mutex_);
    background_ = std::move(delegate);
}

}  // namespace velorin
