// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/virtualcam/VirtualCameraOutput.h"

#include "core/CVPixelBufferConvert.h"
#include "core/NotificationDefines.h"
#include "engine/composition/Layer.h"
#include "engine/virtualcam/OXDriveInstaller.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"

namespace velorin {

VirtualCameraOutput::VirtualCameraOutput(std::shared_ptr<OXPushMeetingManager> manager, std::weak_ptr<Layer> layer,
                                         Hooks hooks)
    : manager_(std::move(manager)),
      layer_(std::move(layer)),
      hooks_(std::move(hooks)),
      installerQueue_(dispatch::Queue::createSerial("com.velorin.virtualcam.installer")) {}

VirtualCameraOutput::~VirtualCameraOutput() { removeObservers(); }

namespace {

// Tells the person, over the main window, why the plug-in output is not as asked.
void tellPerson(const char* key, const std::string& why) {
    notify::NotificationCenter::defaultCenter().post(
        NotificationDefines::cameraOutputNotice, bundle::localizedFormat(key, {OXDriveInstaller::pluginFolder(), why}));
}

}  // namespace

void VirtualCameraOutput::virtualCameraOutputChanged() {
    if (isPushStreamToVirtualCam()) {
        ++installsRunning_;
        std::weak_ptr<VirtualCameraOutput> weak = weak_from_this();
        installerQueue_->async([weak] {
            std::string why;
            bool failed = false;
            if (OXDriveInstaller::buildIsNeedInstallCamera()) {
                // The copy found there is not one to use: no longer well
                // while the new one goes in.
                dispatch::Queue::main()->async([weak] {
                    auto self = weak.lock();
                    if (self && self->virtualDriverWell_.exchange(false) && self->hooks_.onChanged)
                        self->hooks_.onChanged();
                });
                failed = !OXDriveInstaller::installVirtualCamera(&why);
            }
            dispatch::Queue::main()->async([weak, failed, why]() mutable {
                auto self = weak.lock();
                if (!self) return;
                --self->installsRunning_;
                if (failed) log::error("Install camera driver failed.");
                // A program that reads the output loaded an element already
                // (its own copy): it is fed whatever the installation gave.
                if (failed && self->manager_ && self->manager_->getVirtualDriverCode() != 0) {
                    log::info("a program reads the camera plug-in output already; the output stays on");
                    failed = false;
                }
                // Otherwise a copy that gives no element leaves the output
                // off, and the person is told why.
                self->virtualDriverWell_.store(!failed);
                if (failed) {
                    tellPerson("camera_plugin_install_failed", why);
                    // Whatever an earlier installation took goes with it:
                    // the layer reference and the clients' feed.
                    const bool wasOn = self->isPushStreamToVirtualCam();
                    self->setPushStreamToVirtualCam(false);
                    if (wasOn) self->stopFeed();
                    if (self->hooks_.onChanged) self->hooks_.onChanged();
                    return;
                }
                // Turned off while the installer ran: that off had no reference to release.
                if (self->isPushStreamToVirtualCam() && !self->layerHeld_) {
                    self->layerHeld_ = true;
                    if (auto layer = self->layer_.lock()) layer->start();
                }
                if (self->hooks_.analyticsEvent) self->hooks_.analyticsEvent();
                if (self->hooks_.onChanged) self->hooks_.onChanged();
            });
        });
        return;
    }
    stopFeed();
}

void VirtualCameraOutput::stopFeed() {
    if (layerHeld_) {
        layerHeld_ = false;
        if (auto layer = layer_.lock()) layer->stop();
    }
    if (manager_) manager_->stopPush();
}

void VirtualCameraOutput::handleVirtualDriverEvent(const std::any& number) {
    int n = 0;
    if (const int* i = std::any_cast<int>(&number)) n = *i;
    else if (const long* l = std::any_cast<long>(&number)) n = static_cast<int>(*l);
    else return;
    if (n == 1 && !isPushStreamToVirtualCam()) {
        setPushStreamToVirtualCam(true);
    } else if (n == 2 && isPushStreamToVirtualCam()) {
        setPushStreamToVirtualCam(false);
    } else {
        return;
    }
    // The installation is under way before the change is announced.
    virtualCameraOutputChanged();
    if (hooks_.onChanged) hooks_.onChanged();
}

void VirtualCameraOutput::uninstallCameraDriver() {
    // The prompt runs off the main thread. Once the plug-in is gone the
    // output is off; a removal that failed is told.
    std::weak_ptr<VirtualCameraOutput> weak = weak_from_this();
    installerQueue_->async([weak] {
        std::string why;
        const bool removed = OXDriveInstaller::buildUninstallCamera(&why);
        dispatch::Queue::main()->async([weak, removed, why] {
            auto self = weak.lock();
            if (!self) return;
            if (!removed) {
                tellPerson("camera_plugin_uninstall_failed", why);
                return;
            }
            self->virtualDriverWell_.store(false);
            if (self->isPushStreamToVirtualCam()) {
                self->setPushStreamToVirtualCam(false);
                self->stopFeed();
            }
            if (self->hooks_.onChanged) self->hooks_.onChanged();
        });
    });
}

void VirtualCameraOutput::mergeOutputWithBuffer(const media::PixelBufferRef& frame) {
    if (frame && isPushStreamToVirtualCam() && virtualDriverWell()) pushToVirtualCamera(frame);
}

void VirtualCameraOutput::pushToVirtualCamera(const media::PixelBufferRef& frame) {
    if (!frame || !manager_) return;
    const int32_t code = manager_->getVirtualDriverCode();
    if (code == 0) return;
    const auto format = code == 4 ? media::PixelFormat::NV12 : media::PixelFormat::I420;
    // Back to the pool once the server has sent it on.
    auto out = framePool_.take(frame->width(), frame->height(), format);
    if (!out) return;
    frame->lockBaseAddress(media::PixelBuffer::readOnly);
    out->lockBaseAddress();
    const int32_t converted = CVPixelBufferConvert::vImage2CVPixelBuffers(frame, out);
    out->unlockBaseAddress();
    frame->unlockBaseAddress(media::PixelBuffer::readOnly);
    if (converted == 0) manager_->startPush(out);
}

void VirtualCameraOutput::addObservers(notify::NotificationCenter& center) {
    removeObservers();
    center_ = &center;
    std::weak_ptr<VirtualCameraOutput> weak = weak_from_this();
    uninstallObserver_ = center.addObserver(NotificationDefines::uninstallCamDriver, dispatch::Queue::main(),
                                            [weak](const notify::Notification&) {
                                                if (auto self = weak.lock()) self->uninstallCameraDriver();
                                            });
    virtualObserver_ = center.addObserver(NotificationDefines::virtualDriver, dispatch::Queue::main(),
                                          [weak](const notify::Notification& n) {
                                              if (auto self = weak.lock()) self->handleVirtualDriverEvent(n.object);
                                          });
}

void VirtualCameraOutput::removeObservers() {
    if (!center_) return;
    if (virtualObserver_) center_->removeObserver(virtualObserver_);
    if (uninstallObserver_) center_->removeObserver(uninstallObserver_);
    virtualObserver_.reset();
    uninstallObserver_.reset();
    center_ = nullptr;
}

void VirtualCameraOutput::waitForInstaller() {
    installerQueue_->sync([] {});
}

}  // namespace velorin
