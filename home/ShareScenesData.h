// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process-wide holder through which the floating camera window receives
// the camera and background pictures. The window's model sets both delegates
// and `isPresent` when it is shown and clears them when it closes; the home
// controller hands each picture, on the main queue, to the delegates set.
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/imaging/Image.h"

namespace velorin {

class CameraFrameOutputDelegate {
public:
    virtual ~CameraFrameOutputDelegate() = default;
    virtual void frameOutputWithFrame(const imaging::ImageRef& frame) = 0;
};

class BackgroundFrameOutputDelegate {
public:
    virtual ~BackgroundFrameOutputDelegate() = default;
    virtual void backgroundFrameOutputWithFrame(const imaging::ImageRef& frame) = 0;
};

class ShareScenesData {
public:
    // Made on first use, never freed.
    static ShareScenesData& shared();

    std::shared_ptr<CameraFrameOutputDelegate> cameraOutputDelegate() const;
    void setCameraOutputDelegate(std::weak_ptr<CameraFrameOutputDelegate> delegate);
    std::shared_ptr<BackgroundFrameOutputDelegate> backgroundOutputDelegate() const;
    void setBackgroundOutputDelegate(std::weak_ptr<BackgroundFrameOutputDelegate> delegate);

    bool isPresent() const { return isPresent_.load(); }
    void setIsPresent(bool present) { isPresent_.store(present); }

    // Clears each delegate that belongs to the same object as the given one
    // (also when that object is being destroyed), and isPresent with them;
    // a newer window's registration stays. Answers whether anything was
    // cleared.
    bool withdraw(const std::weak_ptr<CameraFrameOutputDelegate>& camera,
                  const std::weak_ptr<BackgroundFrameOutputDelegate>& background);

private:
    mutable std::mutex mutex_;
    std::weak_ptr<CameraFrameOutputDelegate> camera_;
    std::weak_ptr<BackgroundFrameOutputDelegate> background_;
    std::atomic<bool> isPresent_{false};
};

}  // namespace velorin
