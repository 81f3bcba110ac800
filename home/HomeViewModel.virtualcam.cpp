// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in output: the controller's switch and flags follow the output,
// which takes the first place in the frame road.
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
        self->setVirtualDriverInstalling(self->virtualCameraOutput_->installing());
    };
    virtualCameraOutput_ =
        std::make_shared<VirtualCameraOutput>(OXPushMeetingManager::install(), layer_, std::move(hooks));
    virtualCameraOutput_->addObservers();
    road_->addOutput(FrameRoad::Place::plugin, virtualCameraOutput_);
    QObject::connect(this, &HomeViewModel::isPushStreamToVirtualCamChanged, this,
                     &HomeViewModel::pushStreamToVirtualCamChanged);
}

void HomeViewModel::pushStreamToVirtualCamChanged() {
    // The output's own reports come back through here with its value: only a
    // change of the switch acts.
    if (!virtualCameraOutput_ || virtualCameraOutput_->isPushStreamToVirtualCam() == isPushStreamToVirtualCam()) return;
    virtualCameraOutput_->setPushStreamToVirtualCam(isPushStreamToVirtualCam());
    virtualCameraOutput_->virtualCameraOutputChanged();
    setVirtualDriverInstalling(virtualCameraOutput_->installing());
}

}  // namespace velorin
