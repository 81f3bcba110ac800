// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// iPhones on USB: follows the multiplexer hub's attach and detach notices;
// each attached device becomes a Channel (source type 2, device identifier
// the hub's device number as decimal text) with a USBBridge to the phone's
// port 26689, and raises link event 2 on the main queue; detaching raises 5.
// Camera settings posted as the adjust notification go to the addressed
// phone as type-600 frames. 0.8 s after start the device-connection component
// starts listening; its notices are only logged.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/notify/NotificationCenter.h"
#include "platform/usbmux/Hub.h"
#include "sources/lan/ConnectionEntity.h"
#include "sources/usb/USBBridge.h"

namespace velorin {

class iOSUsbService : public USBBridgeDelegate, public std::enable_shared_from_this<iOSUsbService> {
public:
    static constexpr std::chrono::milliseconds kDeviceConnectionDelay{800};

    // The process's instance, on libusbmuxd.
    static std::shared_ptr<iOSUsbService> shared();
    static std::shared_ptr<iOSUsbService> create(usbmux::HubRef hub);
    explicit iOSUsbService(usbmux::HubRef hub);
    ~iOSUsbService() override;

    // Starts the hub's notices and the relay; further calls change nothing.
    void start();
    // Ends the notices and the relay, closes every link and raises event 5
    // for each; start() may follow.
    void stop();
    bool isStarted() const;

    // Hub notices (the hub's thread).
    void usbAttach(uint32_t deviceID);
    void usbDetach(uint32_t deviceID);
    // On the posting thread.
    void notificationAdjust(const notify::Notification& notification);

    void usbBridgeDidRecieve(USBBridge& bridge, std::span<const uint8_t> payload, uint32_t type) override;

    ConnectionEntityRef entity(const std::string& deviceNumber) const;
    std::size_t entityCount() const;

private:
    usbmux::HubRef hub_;
    mutable std::mutex connectLocker_;
    std::map<std::string, ConnectionEntityRef> connectionEntities_;
    mutable std::mutex startLock_;
    bool started_ = false;
    std::vector<notify::Token> observers_;
};

}  // namespace velorin
