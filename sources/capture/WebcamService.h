// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process-wide starter of local cameras: one AVCapture per camera unique
// id, the default camera at start-up and a chosen camera on request.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sources/capture/AVCapture.h"
#include "sources/capture/CaptureDevices.h"

#include "core/Device.h"

namespace velorin {

class DeviceManager;

class WebcamService {
public:
    // The product's name, the name of its own virtual camera's default.
    static constexpr const char* kProductName = "Velorin";

    static WebcamService& shared();

    // Starts the camera with that unique id; nothing for none or an unknown id.
    void start(const std::optional<std::string>& uniqueID);
    // Starts the default camera, never this application's own virtual camera.
    void startDefault();

    // Asks a phone on the network for its camera, naming this computer; nothing
    // for no device.
    void requestRemoteWebcam(const DeviceRef& device);
    // The registry that camera requests go through; none (the default) means the
    // shared registry, made on the first request.
    void setDeviceManager(std::shared_ptr<DeviceManager> manager);
    std::shared_ptr<DeviceManager> deviceManager() const;

    std::shared_ptr<AVCapture> avCapture() const;
    std::shared_ptr<AVCapture> runningCapture(const std::string& uniqueID) const;
    // Stops and forgets the capture of a camera no scene uses any more.
    void removeCapture(const std::string& uniqueID);

    // Where new captures open their cameras (tests give a scripted device).
    void setSourceFactory(avfoundation::VideoSourceFactory factory);

    WebcamService();

private:
    std::shared_ptr<AVCapture> captureFor(const std::string& uniqueID, bool reuse);
    void launch(const std::shared_ptr<AVCapture>& capture, const avfoundation::CaptureDeviceRef& device);

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<AVCapture>> runningavCaptures_;
    std::shared_ptr<AVCapture> avCapture_;
    avfoundation::VideoSourceFactory factory_ = avfoundation::openV4L2Source;
    std::shared_ptr<DeviceManager> deviceManager_;
};

}  // namespace velorin
