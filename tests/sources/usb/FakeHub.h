// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A multiplexer hub for tests: the test attaches and detaches device numbers,
// and a connect to a device whose phone "listens" hands out one end of a
// local socket pair, the other end going to the test's phone peer.

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/usbmux/Hub.h"
#include "tests/support/PhoneLink.h"

namespace velorin::testing {

class FakeHub : public usbmux::Hub {
public:
    bool start(DeviceHandler attached, DeviceHandler detached) override {
        std::lock_guard lock(mutex_);
        attached_ = std::move(attached);
        detached_ = std::move(detached);
        return true;
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        attached_ = nullptr;
        detached_ = nullptr;
    }
    int connect(uint32_t deviceID, uint16_t port, std::string& error) override {
        std::lock_guard lock(mutex_);
        connects_.emplace_back(deviceID, port);
        changed_.notify_all();
        if (!listening_[deviceID]) {
            error = "Connection refused";
            return -1;
        }
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            error = "no socket pair";
            return -1;
        }
        phones_[deviceID].push_back(pair[1]);
        changed_.notify_all();
        return pair[0];
    }

    void attach(uint32_t deviceID) {
        DeviceHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = attached_;
        }
        if (handler) handler(deviceID);
    }
    void detach(uint32_t deviceID) {
        DeviceHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = detached_;
        }
        if (handler) handler(deviceID);
    }
    // Whether the phone app on the device accepts connections.
    void setListening(uint32_t deviceID, bool listening) {
        std::lock_guard lock(mutex_);
        listening_[deviceID] = listening;
    }
    // The phone's end of the next channel to the device.
    std::unique_ptr<PhoneTcp> acceptPhone(uint32_t deviceID, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return !phones_[deviceID].empty(); })) return nullptr;
        int fd = phones_[deviceID].front();
        phones_[deviceID].pop_front();
        return std::make_unique<PhoneTcp>(fd);
    }
    std::size_t connectCount(uint32_t deviceID) {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (auto& c : connects_) n += c.first == deviceID;
        return n;
    }
    std::vector<std::pair<uint32_t, uint16_t>> connects() {
        std::lock_guard lock(mutex_);
        return connects_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    DeviceHandler attached_, detached_;
    std::map<uint32_t, bool> listening_;
    std::map<uint32_t, std::deque<int>> phones_;
    std::vector<std::pair<uint32_t, uint16_t>> connects_;
};

}  // namespace velorin::testing
