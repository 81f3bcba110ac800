// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The hub backed by the usbmuxd daemon through libusbmuxd (its socket, or the
// address in USBMUXD_SOCKET_ADDRESS). Only devices on USB are reported;
// devices the daemon knows over the network are left out.

#include <mutex>
#include <set>

#include "platform/usbmux/Hub.h"

namespace velorin::usbmux {

class UsbmuxdHub final : public Hub {
public:
    UsbmuxdHub();
    ~UsbmuxdHub() override;

    bool start(DeviceHandler attached, DeviceHandler detached) override;
    void stop() override;
    int connect(uint32_t deviceID, uint16_t port, std::string& error) override;

    // One daemon notice (called by libusbmuxd's thread).
    void event(int type, uint32_t handle, int connectionType);

private:
    std::mutex mutex_;
    void* subscription_ = nullptr;
    bool subscribing_ = false;
    DeviceHandler attached_, detached_;
    std::set<uint32_t> usbDevices_;
};

}  // namespace velorin::usbmux
