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

namespace {

// Whether two weak references name the same object, alive or not.
template <class A, class B>
bool sameOwner(const std::weak_ptr<A>& a, const std::weak_ptr<B>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

template <class T>
bool namesNothing(const std::weak_ptr<T>& w) {
    return sameOwner(w, std::weak_ptr<T>{});
}

}  // namespace

bool ShareScenesData::withdraw(const std::weak_ptr<CameraFrameOutputDelegate>& camera,
                               const std::weak_ptr<BackgroundFrameOutputDelegate>& background) {
    std::lock_guard lock(mutex_);
    bool mine = false;
    if (!namesNothing(camera) && sameOwner(camera_, camera)) {
        camera_.reset();
        mine = true;
    }
    if (!namesNothing(background) && sameOwner(background_, background)) {
        background_.reset();
        mine = true;
    }
    if (mine) isPresent_.store(false);
    return mine;
}

}  // namespace velorin
