// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/CameraExtensionOutput.h"

#include "core/ConfigDb.h"
#include "core/QDGoogleAnalytics.h"

namespace velorin {

namespace {

// "Virtual Camera" / "OOC Open" / "Extension".
constexpr uint64_t kVirtualCameraCategory = 14;
constexpr uint64_t kOutputOpenAction = 2;
constexpr uint64_t kExtensionLabel = 23;

}  // namespace

// The default is filled in here so that cameraExtensionOutputChanged can call analytics without
// checking it.
CameraExtensionOutput::CameraExtensionOutput(Options options) : options_(std::move(options)) {
    if (!options_.analytics)
        options_.analytics = [](uint64_t c, uint64_t a, uint64_t l) { QDGoogleAnalytics::instance().event(c, a, l); };
}

// Gives back a start() still held, so that the layer's starts and stops stay paired.
CameraExtensionOutput::~CameraExtensionOutput() {
    std::lock_guard lock(switchMutex_);
    if (extensionHolding_ && options_.layer) options_.layer->stop();
}

void CameraExtensionOutput::mergeOutputWithBuffer(const media::PixelBufferRef& frame) {
    if (frame && pushToExtension_.load() && options_.extension) options_.extension->pushToCameraExtension(frame);
}

void CameraExtensionOutput::setPushStreamToCameraExtension(bool on) {
    // exchange returns the former value, so a call that changes nothing stores nothing and starts
    // nothing. When two threads switch the same way at once, only one goes on.
    if (pushToExtension_.exchange(on) == on) return;
    storeSwitch(on, UnkeptChanges::Write::change);
    cameraExtensionOutputChanged();
}

ConfigDb& CameraExtensionOutput::settings() const {
    return options_.settings ? *options_.settings : ConfigDb::shared();
}

void CameraExtensionOutput::storeSwitch(bool on, UnkeptChanges::Write write) const {
    std::string why;
    const bool written = settings().set(kSwitchKey, on ? "open" : "close", &why);
    if (options_.stored) options_.stored(written ? std::nullopt : std::optional(why), write);
}

// extensionHolding_ lets this object hold at most one start() on the layer, however often it is
// called; the matching stop() comes from switching off or from the destructor.
void CameraExtensionOutput::holdLayer() {
    std::lock_guard lock(switchMutex_);
    if (!extensionHolding_ && options_.layer) {
        extensionHolding_ = true;
        options_.layer->start();
    }
}

bool CameraExtensionOutput::holdsLayer() const {
    std::lock_guard lock(switchMutex_);
    return extensionHolding_;
}

void CameraExtensionOutput::cameraExtensionOutputChanged() {
    if (pushToExtension_.load()) {
        options_.analytics(kVirtualCameraCategory, kOutputOpenAction, kExtensionLabel);
        if (auto& extension = options_.extension) {
            // A listed camera means the extension already runs and can be connected at once.
            // Otherwise it is activated first, and the sink has to wait for the camera to appear.
            if (extension->findCameraDevice(extension->cameraExtensionName())) {
                extension->connectToCamera();
                // The extension runs; other programs still need its node.
                extension->setUpLoopbackNode(true);
            } else {
                extension->activateCameraExtension();
            }
        }
        holdLayer();
        return;
    }
    // The sink stays connected when the output goes off; frames stop because mergeOutputWithBuffer
    // reads the flag.
    std::lock_guard lock(switchMutex_);
    if (extensionHolding_ && options_.layer) {
        extensionHolding_ = false;
        options_.layer->stop();
    }
}

bool CameraExtensionOutput::resumeActivatedOutput() {
    auto& extension = options_.extension;
    if (!extension || !extension->isActivated()) return false;
    // A stored "close" keeps the output off although the extension is still activated; a missing
    // row counts as open.
    if (const auto stored = settings().query(kSwitchKey); stored && *stored != "open") return false;
    // Comes after the other checks, so that a refused resume leaves the flag as it was.
    if (pushToExtension_.exchange(true)) return false;
    // What was stored (or no row, from before the switch was kept).
    storeSwitch(true, UnkeptChanges::Write::writeBack);
    // Not listed yet: the camera's appearance sets the sink up.
    if (extension->findCameraDevice(extension->cameraExtensionName())) extension->connectToCamera();
    holdLayer();
    return true;
}

void CameraExtensionOutput::deactivateCameraExtension() {
    // The switch goes off only once a deactivation was submitted; if the extension program is not
    // found, the output stays as it is.
    if (!options_.extension || !options_.extension->deactivateCameraExtension()) return;
    setPushStreamToCameraExtension(false);
}

}  // namespace velorin
