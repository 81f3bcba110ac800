// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/CaptureDevice.h"

#include <mutex>

#include "platform/avfoundation/PulseSources.h"
#include "platform/avfoundation/V4L2DeviceScan.h"
#include "platform/cmio/Hardware.h"

namespace velorin::avfoundation {
namespace {

// Builds the lists of cameras and microphones as shared, read-only entries, scanning or querying
// anew on each call. Cameras come from the V4L2 scan and then from the current lister, microphones
// from a query of the sound server. The lister is the one piece of state kept here, and
// listerMutex covers replacing and copying it, not running it.
std::mutex listerMutex;
// Made on first use and returned by reference so that it can be replaced; callers hold
// listerMutex.
std::function<std::vector<VirtualCamera>()>& lister() {
    static std::function<std::vector<VirtualCamera>()> value = CaptureDevices::publishedVirtualCameras;
    return value;
}

CaptureDeviceRef microphone(const PulseSource& source) {
    CaptureDevice device;
    device.uniqueID = source.name;
    device.localizedName = source.description;
    device.mediaType = media::MediaType::audio;
    device.backend = DeviceBackend::pulse;
    device.location = source.name;
    return std::make_shared<CaptureDevice>(std::move(device));
}

}  // namespace

CaptureDeviceRef virtualCameraDevice(const VirtualCamera& camera) {
    if (camera.uid.empty()) return nullptr;
    CaptureDevice device;
    device.uniqueID = camera.uid;
    device.localizedName = camera.name;
    device.mediaType = media::MediaType::video;
    device.backend = DeviceBackend::virtualCamera;
    device.location = camera.uid;
    return std::make_shared<CaptureDevice>(std::move(device));
}

std::vector<VirtualCamera> CaptureDevices::publishedVirtualCameras() {
    std::vector<VirtualCamera> cameras;
    for (const auto& device : cmio::Hardware::shared().devices()) cameras.push_back({device.uid, device.name});
    return cameras;
}

void CaptureDevices::setVirtualCameraLister(std::function<std::vector<VirtualCamera>()> function) {
    std::lock_guard lock(listerMutex);
    lister() = std::move(function);
}

std::vector<CaptureDeviceRef> CaptureDevices::videoDevices() {
    std::vector<CaptureDeviceRef> devices;
    for (auto& camera : scanV4L2Cameras()) devices.push_back(std::make_shared<CaptureDevice>(std::move(camera)));
    std::function<std::vector<VirtualCamera>()> list;
    {
        std::lock_guard lock(listerMutex);
        // The copy is called after the lock is released, so a lister may itself call
        // setVirtualCameraLister() without deadlock. A replaced lister can therefore still be
        // running when the setter returns.
        list = lister();
    }
    // Calling an empty std::function would throw.
    if (list) {
        for (auto& virtualCamera : list())
            if (auto device = virtualCameraDevice(virtualCamera)) devices.push_back(std::move(device));
    }
    return devices;
}

std::vector<CaptureDeviceRef> CaptureDevices::audioDevices() {
    std::vector<CaptureDeviceRef> devices;
    auto list = queryPulseSources();
    // A failed query looks the same to the caller as a machine without microphones.
    if (!list) return devices;
    for (auto& source : list->sources) {
        devices.push_back(microphone(source));
    }
    return devices;
}

CaptureDeviceRef CaptureDevices::defaultDevice(media::MediaType type) {
    if (type == media::MediaType::video) {
        auto devices = videoDevices();
        // A virtual camera comes first only when the scan finds no V4L2 camera.
        return devices.empty() ? nullptr : devices.front();
    }
    auto list = queryPulseSources();
    if (!list) return nullptr;
    for (auto& source : list->sources) {
        // When the default's name is not in the list, the result is null, not some other source.
        if (source.name != list->defaultSourceName) continue;
        return microphone(source);
    }
    return nullptr;
}

}  // namespace velorin::avfoundation
