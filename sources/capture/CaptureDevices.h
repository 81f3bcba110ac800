// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Discovery of local cameras and microphones, as the capturers see it. The
// lists come from the capture layer unless a backend of their own is set
// (tests, other device sources).

#include <functional>
#include <vector>

#include "platform/avfoundation/CaptureDevice.h"

namespace velorin {

class CaptureDevices {
public:
    using Lister = std::function<std::vector<avfoundation::CaptureDeviceRef>()>;

    static std::vector<avfoundation::CaptureDeviceRef> videoDevices();
    static std::vector<avfoundation::CaptureDeviceRef> audioDevices();
    // The platform's default camera: the first one listed.
    static avfoundation::CaptureDeviceRef defaultVideoDevice();

    // Replaces the camera list; an empty function restores the capture layer's.
    static void setVideoLister(Lister lister);
};

}  // namespace velorin
