// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in output: the controller's switch and flags follow the output,
// and its merge step takes part in the composed-output fan-out.
#include "core/QDGoogleAnalytics.h"
#include "engine/virtualcam/OXPushMeetingManager.h"
#include "engine/virtualcam/VirtualCameraOutput.h"
#include "home/HomeViewModel.h"

namespace velorin {

namespace {

// Analytics: category 14 (virtual camera), action 2 (opened), label 22 (plug-in).
constexpr uint64_t kVirtualCameraCategory = 14;
constexpr uint64_t kOpenedAction = 2;
constexpr uint64_t kPluginLabel = 22;

// The plug-in step of each composed frame, skipped while the user is away.
class VirtualCameraStep final : public MergeDelegate {
public:
    VirtualCameraStep(std::weak_ptr<VirtualCameraOutput> output, const std::atomic<bool>& leave)
        : output_(std::move(output)), leave_(leave) {}
    void mergeOutputWithBuffer(const media::PixelBufferRef& frame) override {
        if (auto output = output_.lock()) output->mergeOutput(frame, leave_.load());
    }

private:
    std::weak_ptr<VirtualCameraOutput> output_;
    const std::atomic<bool>& leave_;  // lives in the controller, which owns this step
};

}  // namespace

void HomeViewModel::setupVirtualCameraOutput() {
    if (virtualCameraOutput_) return;
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    VirtualCameraOutput::Hooks hooks;
    hooks.analyticsEvent = [] {
        QDGoogleAnalytics::instance().event(kVirtualCameraCategory, kOpenedAction, kPluginLabel);
    };
    hooks.onChanged = [weak] {
        auto self = weak.lock();
        if (!self || !self->virtualCameraOutput_) return;
        self->setIsPushStreamToVirtualCam(self->virtualCameraOutput_->isPushStreamToVirtualCam());
        self->setVirtualDriverWell(self->virtualCameraOutput_->virtualDriverWell());
    };
    virtualCameraOutput_ =
        std::make_shared<VirtualCameraOutput>(OXPushMeetingManager::install(), layer_, std::move(hooks));
    virtualCameraOutput_->addObservers();
    virtualCameraStep_ = std::make_shared<VirtualCameraStep>(virtualCameraOutput_, leaveOnOutputs_);
    addComposedOutput(virtualCameraStep_);
    QObject::connect(this, &HomeViewModel::isPushStreamToVirtualCamChanged, this,
                     &HomeViewModel::pushStreamToVirtualCamChanged);
}

void HomeViewModel::pushStreamToVirtualCamChanged() {
    // The output's own reports come back through here with its value: only a
    // change of the switch acts.
    if (!virtualCameraOutput_ || virtualCameraOutput_->isPushStreamToVirtualCam() == isPushStreamToVirtualCam()) return;
    virtualCameraOutput_->setPushStreamToVirtualCam(isPushStreamToVirtualCam());
    virtualCameraOutput_->virtualCameraOutputChanged();
}

}  // namespace velorin
