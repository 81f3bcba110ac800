// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The USB multiplexer of iOS devices as the phone link sees it: notices of
// devices attached and detached, by the hub's device number, and streams to a
// TCP port on a device.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velorin::usbmux {

class Hub {
public:
    using DeviceHandler = std::function<void(uint32_t deviceID)>;

    virtual ~Hub() = default;

    // Starts the notices, on the hub's own thread. A second call while
    // started changes nothing; false when the notices cannot start.
    virtual bool start(DeviceHandler attached, DeviceHandler detached) = 0;
    // Ends the notices; none comes after it returns.
    virtual void stop() = 0;
    // Opens a stream to `port` on the device (blocking): a connected socket
    // the caller owns, or -1 with `error` set.
    virtual int connect(uint32_t deviceID, uint16_t port, std::string& error) = 0;
};

using HubRef = std::shared_ptr<Hub>;

}  // namespace velorin::usbmux
