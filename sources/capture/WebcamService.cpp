// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/capture/WebcamService.h"

#include "sources/lan/DeviceManager.h"
#include "sources/lan/UdpDiscover.h"

namespace velorin {
namespace {

// Our own virtual camera: feeding it back in would loop the output into itself.
bool isOwnCamera(const avfoundation::CaptureDevice& device) {
    // Both names are compared in full, so a camera whose name merely contains one of them still
    // counts as foreign.
    return device.localizedName == WebcamService::kProductName ||
           device.localizedName == avfoundation::kOwnVirtualCameraName;
}

}  // namespace

WebcamService& WebcamService::shared() {
    static WebcamService* instance = new WebcamService;  // lives for the whole process
    return *instance;
}

WebcamService::WebcamService() = default;

void WebcamService::setSourceFactory(avfoundation::VideoSourceFactory factory) {
    std::lock_guard lock(mutex_);
    // Read by captureFor() when it makes a capture; captures already in the map keep the factory
    // they were made with.
    factory_ = std::move(factory);
}

void WebcamService::setDeviceManager(std::shared_ptr<DeviceManager> manager) {
    std::lock_guard lock(mutex_);
    deviceManager_ = std::move(manager);
}

std::shared_ptr<DeviceManager> WebcamService::deviceManager() const {
    std::lock_guard lock(mutex_);
    return deviceManager_;
}

void WebcamService::requestRemoteWebcam(const DeviceRef& device) {
    if (!device) return;
    std::shared_ptr<DeviceManager> manager;
    {
        std::lock_guard lock(mutex_);
        manager = deviceManager_;
    }
    // The shared registry is not stored in deviceManager_, so deviceManager() still returns none
    // after a request that used it.
    if (!manager) manager = DeviceManager::shared();
    auto request = std::make_shared<RequestWebcam>();
    request->deviceName = UdpDiscover::getMacName();
    manager->sendMessage(device, DeviceManager::cameraRequest, request);
}

std::shared_ptr<AVCapture> WebcamService::avCapture() const {
    std::lock_guard lock(mutex_);
    return avCapture_;
}

std::shared_ptr<AVCapture> WebcamService::runningCapture(const std::string& uniqueID) const {
    std::lock_guard lock(mutex_);
    auto it = runningavCaptures_.find(uniqueID);
    return it == runningavCaptures_.end() ? nullptr : it->second;
}

void WebcamService::removeCapture(const std::string& uniqueID) {
    std::shared_ptr<AVCapture> capture;
    {
        std::lock_guard lock(mutex_);
        auto it = runningavCaptures_.find(uniqueID);
        if (it == runningavCaptures_.end()) return;
        capture = it->second;
        runningavCaptures_.erase(it);
    }
    // Stopped after the lock is released, because stopping reports the channel gone and an
    // observer may call back into this service. avCapture_ is not touched, so avCapture() may
    // still return this capture.
    capture->stop();
}

std::shared_ptr<AVCapture> WebcamService::captureFor(const std::string& uniqueID, bool reuse) {
    std::lock_guard lock(mutex_);
    auto it = runningavCaptures_.find(uniqueID);
    // With reuse, a second start() of the same camera gets the same AVCapture. Without it the map
    // entry is overwritten, so the caller must have stopped the former capture first.
    if (reuse && it != runningavCaptures_.end()) {
        avCapture_ = it->second;
    } else {
        avCapture_ = AVCapture::create(factory_);
        runningavCaptures_[uniqueID] = avCapture_;
    }
    return avCapture_;
}

void WebcamService::launch(const std::shared_ptr<AVCapture>& capture, const avfoundation::CaptureDeviceRef& device) {
    // The camera holds its stream until stopped: a new session on the same node
    // would be refused, and the old channel's observer must go (event 5).
    capture->stop();
    // Comes after stop() and before startWithDevice(), which does nothing while a session runs.
    capture->initCameraWith(true, false);
    capture->startWithDevice(device);
}

void WebcamService::start(const std::optional<std::string>& uniqueID) {
    if (!uniqueID) return;
    avfoundation::CaptureDeviceRef device;
    for (const auto& candidate : CaptureDevices::videoDevices())
        if (candidate->uniqueID == *uniqueID) {
            device = candidate;
            break;
        }
    // Checked before captureFor(), so an unknown id leaves no entry in the map and avCapture_
    // unchanged.
    if (!device) return;
    launch(captureFor(*uniqueID, true), device);
}

void WebcamService::startDefault() {
    const auto devices = CaptureDevices::videoDevices();
    if (devices.empty()) return;
    avfoundation::CaptureDeviceRef device = devices.front();
    // With "Velorin" listed first and a USB camera second, the USB camera is taken; with "Velorin"
    // alone, device stays null and nothing starts. The loop also passes over entries that share
    // the first one's unique id.
    if (isOwnCamera(*device)) {
        device = nullptr;
        for (const auto& candidate : devices)
            if (candidate->uniqueID != devices.front()->uniqueID && !isOwnCamera(*candidate)) {
                device = candidate;
                break;
            }
    }
    if (!device) return;
    // captureFor() without reuse drops the map's reference to this capture, and launch() stops
    // only the new one. Left running, the old session would still hold the camera when the new one
    // tries to open it.
    if (auto previous = runningCapture(device->uniqueID)) previous->stop();
    launch(captureFor(device->uniqueID, false), device);
}

}  // namespace velorin
