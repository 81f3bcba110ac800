// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera-extension output: its switch with the hold it keeps on the
// composition, and the step of each composed frame that puts the frame into
// the extension's sink while the switch is on. The frame road skips this step
// while the user is away and hands it the leaving picture instead.
//
// The switch is written on the main thread; the composition clock and the
// leaving loop read it as an atomic. The handler runs only when a write
// changed the value, and the output holds at most one Layer reference.
//
// Every change of the switch is stored ("open" or "close" under
// kSwitchKey), whatever turned it: the person, the deactivation, a refused
// prompt. The next launch resumes the output only when it was on as the
// application ended (closed or killed). What each write came to goes to
// Options::stored (a change the table could not take holds for this run).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/composition/Layer.h"
#include "engine/composition/MergeDelegate.h"
#include "home/CameraExtensionLink.h"
#include "home/UnkeptChanges.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

class ConfigDb;

class CameraExtensionOutput : public MergeDelegate {
public:
    using AnalyticsEvent = std::function<void(uint64_t category, uint64_t action, uint64_t label)>;
    // A write of the switch's row: none when written, else why not; a
    // resume's write-back of what was stored, or a change.
    using Stored = std::function<void(const std::optional<std::string>& failure, UnkeptChanges::Write write)>;

    struct Options {
        std::shared_ptr<Layer> layer;
        std::shared_ptr<CameraExtensionLink> extension;
        AnalyticsEvent analytics;  // default: QDGoogleAnalytics::instance().event
        ConfigDb* settings = nullptr;  // where the switch is kept; none: the shared settings table
        Stored stored;                 // on the thread that turned the switch (the main thread)
    };

    static constexpr const char* kSwitchKey = "CameraExtensionOutput";

    explicit CameraExtensionOutput(Options options);
    ~CameraExtensionOutput() override;
    CameraExtensionOutput(const CameraExtensionOutput&) = delete;
    CameraExtensionOutput& operator=(const CameraExtensionOutput&) = delete;

    // One composed frame (or the leaving picture) to the sink while the
    // switch is on; on the layer clock's thread or the leaving loop's.
    void mergeOutputWithBuffer(const media::PixelBufferRef& frame) override;

    bool isPushStreamToCameraExtension() const { return pushToExtension_.load(); }
    // The output switch; runs cameraExtensionOutputChanged when the value changed.
    void setPushStreamToCameraExtension(bool on);
    // Submits the deactivation and switches the output off.
    void deactivateCameraExtension();
    // At launch: with the extension activated by an earlier run (and running
    // again, taken over or started) and the output on when that run ended,
    // the output comes on by itself and feeds the sink once it is found,
    // without a new activation, prompt or analytics event. A settings table
    // from before the switch was kept has no row: the activation alone
    // decides, as it did then. True when it came on.
    bool resumeActivatedOutput();
    bool holdsLayer() const;

private:
    void cameraExtensionOutputChanged();
    ConfigDb& settings() const;
    void storeSwitch(bool on, UnkeptChanges::Write write) const;
    void holdLayer();

    Options options_;
    std::atomic<bool> pushToExtension_{false};
    mutable std::mutex switchMutex_;
    bool extensionHolding_ = false;
};

}  // namespace velorin
