// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/ShareScenesData.h"

namespace velorin {

// Keeps weak references to the window's two delegates, the newest background and the outgoing
// frame size behind one mutex. A background offer and a new registration both feed toWindow_,
// which ends in deliverBackground; that looks the delegate up again, so a window gone by then gets
// nothing. Delegates are called and pictures offered only after the mutex is released, because the
// lookup takes it again and it is not recursive.
ShareScenesData& ShareScenesData::shared() {
    static auto* instance = new ShareScenesData();
    return *instance;
}

// Never freed: the slot's deliveries always find it.
ShareScenesData::ShareScenesData()
    : toWindow_([this](media::PixelBufferRef picture) { deliverBackground(picture); }) {}

std::shared_ptr<CameraFrameOutputDelegate> ShareScenesData::cameraOutputDelegate() const {
    std::lock_guard lock(mutex_);
    // The caller gets a strong reference, which keeps the delegate alive during its call, or null
    // when none is set or it is gone.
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
    media::PixelBufferRef kept;
    bool registered = false;
    {
        std::lock_guard lock(mutex_);
        background_ = std::move(delegate);
        registered = !background_.expired();
        // Read under the same lock that stores the delegate: a picture offered at the same moment
        // is either already kept here or its offer finds the window registered.
        kept = keptBackground_;
    }
    if (registered) toWindow_.offer(std::move(kept));
}

std::pair<int, int> ShareScenesData::frameSize() const {
    std::lock_guard lock(mutex_);
    return frameSize_;
}

void ShareScenesData::setFrameSize(int width, int height) {
    {
        std::lock_guard lock(mutex_);
        // An equal size is not announced again. A camera delegate set later is not told the size
        // either and has to ask frameSize().
        if (frameSize_ == std::pair{width, height}) return;
        frameSize_ = {width, height};
    }
    if (auto window = cameraOutputDelegate()) window->frameSizeOutput(width, height);
}

void ShareScenesData::offerBackground(media::PixelBufferRef picture) {
    bool registered = false;
    {
        std::lock_guard lock(mutex_);
        keptBackground_ = picture;
        registered = !background_.expired();
    }
    if (registered) toWindow_.offer(std::move(picture));
}

void ShareScenesData::forgetBackground(const media::PixelBufferRef& picture) {
    media::PixelBufferRef dropped;  // released after the lock
    std::lock_guard lock(mutex_);
    // A newer picture offered in the meantime stays, and the window is not told of the drop.
    if (keptBackground_ == picture) std::swap(dropped, keptBackground_);
}

// On the main queue.
void ShareScenesData::deliverBackground(const media::PixelBufferRef& picture) const {
    auto window = backgroundOutputDelegate();
    if (!window) return;
    window->backgroundFrameOutputWithFrame(picture ? imaging::Image::over(picture, imaging::AlphaMode::straight)
                                                   : nullptr);
}

namespace {

// Whether two weak references name the same object, alive or not.
template <class A, class B>
bool sameOwner(const std::weak_ptr<A>& a, const std::weak_ptr<B>& b) {
    // owner_before compares the shared ownership, not the pointer, so this still works once the
    // object has expired and lock() would give null.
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
    // Without the first test an empty argument would match an empty slot and count as cleared.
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
