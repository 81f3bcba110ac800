// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The face of the plug-in frame server that the rest of the system calls.
// Made by the engine at start-up and kept as SettingManager's pushMeetManager.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/virtualcam/VirtualCameraServer.h"

namespace velorin {

class OXPushMeetingManager {
public:
    // Creates the server and runs it.
    explicit OXPushMeetingManager(std::string serviceName = kVirtualCameraServiceName);

    // Makes the manager and installs it as SettingManager's pushMeetManager
    // (once; later calls answer the installed one).
    static std::shared_ptr<OXPushMeetingManager> install();

    // An I420 or NV12 buffer, in the form getVirtualDriverCode() asks for.
    void startPush(const media::PixelBufferRef& buffer);
    // A shareable BGRA copy of a BGRA frame.
    media::PixelBufferRef convert(const media::PixelBufferRef& buffer);
    void stopPush();
    int32_t getVirtualDriverCode() const;

    const std::shared_ptr<VirtualCameraServer>& virtualCamera() const { return virtualCamera_; }

private:
    std::shared_ptr<VirtualCameraServer> virtualCamera_;
};

}  // namespace velorin
