// SPDX-License-Identifier: GPL-3.0-or-later
// The camera-extension output of the controller: the link to the extension
// program and the output that feeds its sink from its place in the frame
// road. The published switch drives the output; the tag of camera names
// follows the link's.
#include "home/HomeViewModel.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"

namespace velorin {

namespace {
// The activation state's place among what the notice covers.
constexpr const char* kActivationKey = "SystemExtensions.state";
}  // namespace

void HomeViewModel::setupCameraExtensionOutput() {
    if (cameraExtensionOutput_) return;
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    if (services_.cameraExtension) {
        cameraExtension_ = CameraExtensionLink::create(*services_.cameraExtension);
        cameraExtension_->setTagChanged([weak] {
            dispatch::runOnMain(weak, [](HomeViewModel& self) {
                if (self.cameraExtension_) self.setCameraExtensionTag(self.cameraExtension_->cameraExtensionTag());
            });
        });
        // A refused administrator prompt, or a node that cannot be had until
        // the person acts, leaves the output off.
        cameraExtension_->setSwitchedOff([weak] {
            if (auto self = weak.lock(); self && self->isPushStreamToCameraExtension())
                self->setIsPushStreamToCameraExtension(false);
        });
        // The activation state, written with each activation and with the
        // uninstall's deactivation; the later write decides the next launch.
        cameraExtension_->setStateStored([weak](const std::optional<std::string>& failure) {
            if (auto self = weak.lock())
                self->noteCameraExtensionWrite(kActivationKey, failure, UnkeptChanges::Write::change);
        });
    }
    CameraExtensionOutput::Options options;
    options.layer = layer_;
    options.extension = cameraExtension_;
    options.stored = [weak](const std::optional<std::string>& failure, UnkeptChanges::Write write) {
        if (auto self = weak.lock()) self->noteCameraExtensionWrite(CameraExtensionOutput::kSwitchKey, failure, write);
    };
    cameraExtensionOutput_ = std::make_shared<CameraExtensionOutput>(std::move(options));
    road_->addOutput(FrameRoad::Place::extensionSink, cameraExtensionOutput_);
    // Every write of the published switch reaches the output, which acts
    // only on a change.
    QObject::connect(this, &HomeViewModel::isPushStreamToCameraExtensionChanged, this, [this] {
        cameraExtensionOutput_->setPushStreamToCameraExtension(isPushStreamToCameraExtension());
    });
}

void HomeViewModel::noteCameraExtensionWrite(const std::string& key, const std::optional<std::string>& failure,
                                             UnkeptChanges::Write write) {
    if (cameraExtensionUnkept_.note(key, failure, write)) setCameraExtensionKeepNotice(cameraExtensionUnkept_.notice());
}

void HomeViewModel::observeCameraConnected() {
    if (cameraObserverAdded_) return;
    cameraObserverAdded_ = true;
    if (!cameraExtension_) return;
    cameraExtension_->observeCameraConnected();
    // The camera other programs read keeps getting the picture across a
    // restart of the application, when the output was on as it ended; the
    // published switch shows it.
    if (!cameraExtensionOutput_ || !cameraExtensionOutput_->resumeActivatedOutput()) return;
    setIsPushStreamToCameraExtension(true);
    // The resumed output needs its node too. Nobody asked for it now: a prompt
    // refused before is not asked again, and what cannot be mended is logged,
    // not told (the person hears it when switching the output on).
    cameraExtension_->setUpLoopbackNode(false);
}

void HomeViewModel::deactivateCameraExtension() {
    cameraExtensionOutput_->deactivateCameraExtension();
    // The output switched itself off: the published switch follows.
    if (isPushStreamToCameraExtension() && !cameraExtensionOutput_->isPushStreamToCameraExtension())
        setIsPushStreamToCameraExtension(false);
}

}  // namespace velorin
