// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Connected and disconnected notices for cameras, from udev's hot-plug events
// on video4linux nodes. A thread of its own waits for the events and calls
// the handler with the camera as discovery lists it (connected) or with the
// last known description of the node (disconnected).

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/avfoundation/CaptureDevice.h"

namespace velorin::avfoundation {

// The notice names, as observers of the default notification center know them.
inline constexpr const char* kCaptureDeviceWasConnected = "AVCaptureDeviceWasConnectedNotification";
inline constexpr const char* kCaptureDeviceWasDisconnected = "AVCaptureDeviceWasDisconnectedNotification";

class CaptureDeviceMonitor {
public:
    enum class Change { connected, disconnected };
    using Handler = std::function<void(Change change, const CaptureDeviceRef& device)>;

    explicit CaptureDeviceMonitor(Handler handler);
    ~CaptureDeviceMonitor();
    CaptureDeviceMonitor(const CaptureDeviceMonitor&) = delete;
    CaptureDeviceMonitor& operator=(const CaptureDeviceMonitor&) = delete;

    // Starts listening; false (logged) when udev cannot be reached.
    bool start();
    void stop();

    // Handles one event for a node (path /dev/videoN): "add" and "remove".
    // Public so that the mapping from events to notices can be driven directly.
    void handleEvent(const std::string& action, const std::string& nodePath);

private:
    void run();

    Handler handler_;
    std::mutex mutex_;
    std::map<std::string, CaptureDeviceRef> known_;  // by node path
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace velorin::avfoundation
