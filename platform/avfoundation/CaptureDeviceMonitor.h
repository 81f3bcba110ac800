// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Connected and disconnected notices for cameras, from udev's hot-plug events
// on video4linux nodes, read on the global queue, which calls the handler
// (one call at a time) with the camera as discovery lists it (connected) or
// with the last known description of the node (disconnected).

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/avfoundation/CaptureDevice.h"
#include "platform/ipc/FdWatcher.h"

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
    // Once it returns, the handler is not called.
    void stop();

    // Handles one event for a node (path /dev/videoN): "add" and "remove".
    // Public so that the mapping from events to notices can be driven directly.
    void handleEvent(const std::string& action, const std::string& nodePath);

private:
    struct Udev;
    void receive();

    Handler handler_;
    std::mutex mutex_;
    std::map<std::string, CaptureDeviceRef> known_;  // by node path
    std::unique_ptr<Udev> udev_;
    ipc::FdWatcher::Watch watch_;
};

}  // namespace velorin::avfoundation
