// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/capture/CaptureDevices.h"

#include <mutex>

namespace velorin {
namespace {
// Guards videoLister, and is held only while the function is swapped or copied.
std::mutex listerMutex;
CaptureDevices::Lister videoLister;
}  // namespace

void CaptureDevices::setVideoLister(Lister lister) {
    std::lock_guard lock(listerMutex);
    videoLister = std::move(lister);
}

std::vector<avfoundation::CaptureDeviceRef> CaptureDevices::videoDevices() {
    Lister lister;
    {
        std::lock_guard lock(listerMutex);
        lister = videoLister;
    }
    // Called on the copy after the lock is released, so a lister may itself call setVideoLister()
    // without deadlocking. An empty function tests false and selects the capture layer's list.
    return lister ? lister() : avfoundation::CaptureDevices::videoDevices();
}

std::vector<avfoundation::CaptureDeviceRef> CaptureDevices::audioDevices() {
    return avfoundation::CaptureDevices::audioDevices();
}

avfoundation::CaptureDeviceRef CaptureDevices::defaultVideoDevice() {
    auto devices = videoDevices();
    return devices.empty() ? nullptr : devices.front();
}

}  // namespace velorin
