// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process-wide holder through which the floating camera window receives
// the camera and background pictures. The window's model sets both delegates
// and `isPresent` when it is shown and clears them when it closes; the home
// controller hands each camera picture, on the main queue, to the delegate
// set.
//
// The background is the one the composition shows: the frame road offers
// every picture it puts into the background element, and none when it takes
// the element out. The newest is kept, so a window registered later starts
// with it, and reaches the window on the main queue through a latest-frame
// slot (a picture over the element's own buffer, no copy; a busy main thread
// sees only the newest). While no window is registered an offer only keeps
// the picture: nothing reaches the main thread.
//
// The size of the frame that goes out is kept too (main thread), so that the
// window shows the pictures in its shape; the camera delegate hears each
// change.
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "home/LatestFrame.h"
#include "platform/imaging/Image.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

class CameraFrameOutputDelegate {
public:
    virtual ~CameraFrameOutputDelegate() = default;
    virtual void frameOutputWithFrame(const imaging::ImageRef& frame) = 0;
    // The frame that goes out changed size (main queue).
    virtual void frameSizeOutput(int width, int height) { (void)width, (void)height; }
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
    // A window registered now is handed the background kept.
    void setBackgroundOutputDelegate(std::weak_ptr<BackgroundFrameOutputDelegate> delegate);

    // The composition's background now (any thread); none: no background.
    void offerBackground(media::PixelBufferRef picture);
    // The road that offered `picture` goes: the kept background is dropped
    // when it is still that picture.
    void forgetBackground(const media::PixelBufferRef& picture);

    // The size of the frame that goes out; 1280 x 720 until told (main thread).
    std::pair<int, int> frameSize() const;
    void setFrameSize(int width, int height);

    bool isPresent() const { return isPresent_.load(); }
    void setIsPresent(bool present) { isPresent_.store(present); }

    // Clears each delegate that belongs to the same object as the given one
    // (also when that object is being destroyed), and isPresent with them;
    // a newer window's registration stays. Answers whether anything was
    // cleared.
    bool withdraw(const std::weak_ptr<CameraFrameOutputDelegate>& camera,
                  const std::weak_ptr<BackgroundFrameOutputDelegate>& background);

private:
    ShareScenesData();
    void deliverBackground(const media::PixelBufferRef& picture) const;

    mutable std::mutex mutex_;
    std::weak_ptr<CameraFrameOutputDelegate> camera_;
    std::weak_ptr<BackgroundFrameOutputDelegate> background_;
    media::PixelBufferRef keptBackground_;
    std::pair<int, int> frameSize_{1280, 720};
    std::atomic<bool> isPresent_{false};
    LatestFrame<media::PixelBufferRef> toWindow_;
};

}  // namespace velorin
