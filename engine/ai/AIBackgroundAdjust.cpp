// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ai/AIBackgroundAdjust.h"

#include "engine/ai/AIAjsutLabel.h"
#include "engine/adjust/AdjustEngineManager.h"

namespace velorin {

// Feeds frames to a segmentation runner borrowed from the shared manager between acquire and
// release. Each frame first records its channel, then applies a changed setting to the runner,
// then is queued on the runner's task; nothing is delivered from here directly. The detector
// pointer has its own mutex, since set-up and frames may use it from different threads.
AIBackgroundAdjust::AIBackgroundAdjust(int sequenceID) : IAdjust(sequenceID) {
    setLocalAdjust(true);
    adjustMetadata()->setAdjustCategory(AdjustCategory::aiBackground);
    adjustMetadata()->setAdjustLabel(std::make_shared<AIAjsutLabel>());
}

std::shared_ptr<QDDetector> AIBackgroundAdjust::qdDetector() const {
    std::lock_guard lock(detectorMutex_);
    return qdDetector_;
}

void AIBackgroundAdjust::prepareStage() {
    // Entering again while holding the runner: report through this effect.
    if (auto detector = qdDetector()) detector->setDelegate(weak_from_this());
}

void AIBackgroundAdjust::acquireSharedResources() {
    auto detector = AdjustEngineManager::shared().acquire();
    // Set before the detector is stored, so a frame that finds the detector already has its
    // results reported here.
    detector->setDelegate(weak_from_this());
    std::lock_guard lock(detectorMutex_);
    qdDetector_ = std::move(detector);
}

// Without a channel inferenceActive() turns false, even when the stage holds no runner to release.
void AIBackgroundAdjust::removeStage() { setChannel(nullptr); }

void AIBackgroundAdjust::releaseSharedResources() {
    AdjustEngineManager::shared().relinquish();
    std::lock_guard lock(detectorMutex_);
    qdDetector_.reset();
}

void AIBackgroundAdjust::applyMetadata(QDDetector& detector) {
    const auto& metadata = adjustMetadata();
    // Taking the flag clears it, so an unchanged setting costs the runner nothing on later frames.
    if (!metadata->takeValueChanged()) return;
    const AdjustLabel label = metadata->adjustLabel();
    if (const auto* ai = std::get_if<std::shared_ptr<AIAjsutLabel>>(&label); ai && *ai) {
        // Under any other action a stored blur of 0.1 is sent as 0, while the quality still
        // applies.
        detector.visio()->setBlur(metadata->adjustAction() == AdjustAction::aiBlur ? (*ai)->blur() : 0.0f);
        detector.setQuality((*ai)->quality());
    } else {
        // A label of another type or a null one puts the runner back to no blur and low quality.
        detector.visio()->setBlur(0.0f);
        detector.setQuality(ModelResolutionQuality::low);
    }
}

void AIBackgroundAdjust::adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    setChannel(channel);
    auto detector = qdDetector();
    if (!detector) return;  // not prepared, or removed: no runner to take the frame
    applyMetadata(*detector);
    detector->sequnceTask()->sendData(SegmentFrame{channel, buffer});
}

}  // namespace velorin
