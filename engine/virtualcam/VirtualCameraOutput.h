// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plug-in output of the home controller: its switch, the feed of composed
// frames to the frame server, and the reactions to plug-in clients coming and
// going and to the request to remove the plug-in.
//
// Threads: the switch, the client events and the removal are main-thread
// calls; mergeOutputWithBuffer() runs on the composition clock's thread (or
// the leaving loop's, with the leaving picture). The frames for the clients
// are converted into buffers of a pool: none is allocated per frame once the
// stream runs. The plug-in
// check and installation run on a worker (the administrator prompt must not
// hold up the main thread, which the frame road waits on); the steps after it
// finish on the main queue in order: virtualDriverWell, the layer reference,
// the analytics event, then onChanged.
//
// virtualDriverWell holds while the installed plug-in is whole as last found
// (a check that finds it must be installed anew ends it at once):
// an installation that fails (or leaves a copy that gives no element) turns
// the output off again, releases what it holds (the layer reference, the
// clients' feed) and tells the person why through the camera-output notice;
// a removal that succeeds turns the output off, one that fails is told the
// same way. installing() counts the checks and installations asked for whose
// outcome has not come back to the main thread.

#include <any>
#include <atomic>
#include <functional>
#include <memory>

#include "engine/adjust/FramePool.h"
#include "engine/composition/MergeDelegate.h"
#include "engine/virtualcam/OXPushMeetingManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/media/PixelBuffer.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

class Layer;

class VirtualCameraOutput : public MergeDelegate, public std::enable_shared_from_this<VirtualCameraOutput> {
public:
    struct Hooks {
        std::function<void()> analyticsEvent;  // ("Virtual Camera", "OOC Open", "Plugin")
        std::function<void()> onChanged;       // a published flag changed (main thread)
    };

    VirtualCameraOutput(std::shared_ptr<OXPushMeetingManager> manager, std::weak_ptr<Layer> layer, Hooks hooks = {});
    ~VirtualCameraOutput() override;

    bool isPushStreamToVirtualCam() const { return isPushStreamToVirtualCam_.load(); }
    void setPushStreamToVirtualCam(bool on) { isPushStreamToVirtualCam_.store(on); }
    bool virtualDriverWell() const { return virtualDriverWell_.load(); }
    // Whether a check or installation of the plug-in runs (main thread).
    bool installing() const { return installsRunning_ > 0; }

    // Applies isPushStreamToVirtualCam after it changed.
    void virtualCameraOutputChanged();
    // A plug-in client came (1) or went (2).
    void handleVirtualDriverEvent(const std::any& number);
    // The removal request from the menu.
    void uninstallCameraDriver();

    // The plug-in step of one composed BGRA frame: sent while the output is
    // on and the plug-in is in place.
    void mergeOutputWithBuffer(const media::PixelBufferRef& frame) override;
    // One BGRA frame to the plug-in clients, in the form they asked for.
    void pushToVirtualCamera(const media::PixelBufferRef& frame);
    // Buffers the conversions have allocated so far (steady while streaming).
    std::size_t allocationCount() const { return framePool_.allocationCount(); }

    // Observes "com.quadrell.velorin.virtualdriver" and
    // "com.quadrell.velorin.uninstallcamdriver" on the main queue.
    void addObservers(notify::NotificationCenter& center = notify::NotificationCenter::defaultCenter());
    void removeObservers();

    // Waits until queued installer work has finished (tests).
    void waitForInstaller();

private:
    // The layer reference released and the clients told the feed stops.
    void stopFeed();

    std::shared_ptr<OXPushMeetingManager> manager_;
    std::weak_ptr<Layer> layer_;
    Hooks hooks_;
    dispatch::QueueRef installerQueue_;
    FramePool framePool_;
    std::atomic<bool> isPushStreamToVirtualCam_{false};
    std::atomic<bool> virtualDriverWell_{false};
    bool layerHeld_ = false;  // main thread only
    int installsRunning_ = 0;  // main thread only
    notify::NotificationCenter* center_ = nullptr;
    notify::Token virtualObserver_, uninstallObserver_;
};

}  // namespace velorin
