// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where each composed frame of the scene's Layer goes, in this order: the
// camera extension's sink (while that output is on and the user is not
// away), a pending snapshot and the recorder. Also the camera-extension
// output switch with its hold on the composition, and the leaving picture
// that replaces the camera on the outputs while the user is away.
//
// The switch and `leave` are written on the main thread; the composition
// clock and the leaving loop read them as atomics. A handler runs only when a
// write changed the value, and the output holds at most one Layer reference.
// The leaving loop runs for as long as `leave` is true, whatever the outputs
// say at its start, and checks them each turn; each loop carries a
// generation, so a quick off-and-on leaves exactly one loop running.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/composition/Layer.h"
#include "engine/composition/MergeDelegate.h"
#include "home/CameraExtensionLink.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

class ComposedOutput : public MergeDelegate, public std::enable_shared_from_this<ComposedOutput> {
public:
    using FrameHook = std::function<void(const media::PixelBufferRef&)>;
    using AnalyticsEvent = std::function<void(uint64_t category, uint64_t action, uint64_t label)>;

    struct Options {
        std::shared_ptr<Layer> layer;
        std::shared_ptr<CameraExtensionLink> extension;
        AnalyticsEvent analytics;  // default: QDGoogleAnalytics::instance().event
        std::chrono::milliseconds leavingPeriod{500};
        std::string leavingResource = "images/leaving";  // a PNG among the resources
    };

    static std::shared_ptr<ComposedOutput> create(Options options);
    ~ComposedOutput() override;
    ComposedOutput(const ComposedOutput&) = delete;
    ComposedOutput& operator=(const ComposedOutput&) = delete;

    // MergeDelegate: one composed frame, on the layer clock's thread.
    void mergeOutputWithBuffer(const media::PixelBufferRef& frame) override;

    // Called with every composed frame after the outputs; each checks its own
    // state (a pending snapshot, a recording that is not paused).
    void setSnapshotHook(FrameHook hook);
    void setRecorderHook(FrameHook hook);

    bool isPushStreamToCameraExtension() const { return pushToExtension_.load(); }
    // The output switch; runs cameraExtensionOutputChanged when the value changed.
    void setPushStreamToCameraExtension(bool on);
    // Submits the deactivation and switches the output off.
    void deactivateCameraExtension();

    bool leave() const { return leave_.load(); }
    // True starts the leaving picture on the outputs; false ends it within a period.
    void setLeave(bool on);
    void toggleLeave() { setLeave(!leave()); }

    // Leaving loops running now (0 or 1 once toggles settle).
    int leavingLoops() const { return leavingState_->running.load(); }
    bool holdsLayer() const;

private:
    struct LeavingState {
        std::mutex mutex;
        std::condition_variable changed;
        uint64_t generation = 0;
        std::atomic<int> running{0};
    };

    explicit ComposedOutput(Options options);
    void cameraExtensionOutputChanged();
    void showLeavingPicture();
    static void leavingLoop(std::weak_ptr<ComposedOutput> weak, std::shared_ptr<LeavingState> state,
                            uint64_t generation, media::PixelBufferRef picture, std::chrono::milliseconds period);

    Options options_;
    std::atomic<bool> pushToExtension_{false};
    std::atomic<bool> leave_{false};
    mutable std::mutex switchMutex_;
    bool extensionHolding_ = false;
    std::mutex hooksMutex_;
    FrameHook snapshot_;
    FrameHook recorder_;
    std::shared_ptr<LeavingState> leavingState_ = std::make_shared<LeavingState>();
};

}  // namespace velorin
