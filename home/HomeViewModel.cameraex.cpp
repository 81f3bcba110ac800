// SPDX-License-Identifier: GPL-3.0-or-later
// The camera-extension output of the controller: the link to the extension
// program and the composed output that feeds its sink, then runs the
// snapshot and recorder steps of each frame. The published switch and
// `leave` drive the output; the tag of camera names follows the link's.
#include "home/HomeViewModel.h"
#include "platform/dispatch/Queue.h"

namespace velorin {

void HomeViewModel::setupCameraExtensionOutput() {
    if (composedOutput_) return;
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    if (services_.cameraExtension) {
        cameraExtension_ = CameraExtensionLink::create(*services_.cameraExtension);
        cameraExtension_->setTagChanged([weak] {
            auto publish = [weak] {
                if (auto self = weak.lock(); self && self->cameraExtension_)
                    self->setCameraExtensionTag(self->cameraExtension_->cameraExtensionTag());
            };
            if (dispatch::isMainThread())
                publish();
            else
                dispatch::Queue::main()->async(std::move(publish));
        });
    }
    ComposedOutput::Options options;
    options.layer = layer_;
    options.extension = cameraExtension_;
    composedOutput_ = ComposedOutput::create(std::move(options));
    // After the sink, the registered snapshot and recorder steps (on the
    // layer clock's thread).
    composedOutput_->setSnapshotHook([weak](const media::PixelBufferRef& frame) {
        if (auto self = weak.lock()) self->runComposedStep(ComposedStep::snapshot, frame);
    });
    composedOutput_->setRecorderHook([weak](const media::PixelBufferRef& frame) {
        if (auto self = weak.lock()) self->runComposedStep(ComposedStep::recorder, frame);
    });
    // Every write of the published values reaches the output, which acts
    // only on a change.
    QObject::connect(this, &HomeViewModel::isPushStreamToCameraExtensionChanged, this,
                     [this] { composedOutput_->setPushStreamToCameraExtension(isPushStreamToCameraExtension()); });
    QObject::connect(this, &HomeViewModel::leaveChanged, this, [this] { composedOutput_->setLeave(leave()); });
}

void HomeViewModel::observeCameraConnected() {
    if (cameraObserverAdded_) return;
    cameraObserverAdded_ = true;
    if (cameraExtension_) cameraExtension_->observeCameraConnected();
}

void HomeViewModel::deactivateCameraExtension() {
    composedOutput_->deactivateCameraExtension();
    // The output switched itself off: the published switch follows.
    if (isPushStreamToCameraExtension() && !composedOutput_->isPushStreamToCameraExtension())
        setIsPushStreamToCameraExtension(false);
}

}  // namespace velorin
