// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The test phone on Wi-Fi against the running application: it announces
// itself on loopback until the application keeps its link open, then streams
// colour bars of 640 x 480 at about 30 pictures a second on its own thread,
// each with the orientation tag it was given, until it is dropped.
// Include it before AppEndToEnd.h (which removes Xlib's macros at its end).

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/home/StreamingPhone.h"
#include "tests/support/H264StreamMaker.h"
#include "tests/support/PhoneLink.h"

namespace velorin::testing {

using namespace std::chrono_literals;

inline constexpr uint16_t kDataChannelPort = 26684;

// The phone announces itself to the application's discovery port.
class StreamingPeer {
public:
    StreamingPeer(const std::string& address, uint32_t tag, uint16_t discoveryPort) : tag_(tag) {
        // The data channel admits the phone once the registry lists it: it
        // announces itself until a link stays open.
        PhoneUdp udp(address, 0);
        std::unique_ptr<PhoneTcp> link;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            udp.send("quadrell-camera-m:Test iPhone", "127.0.0.1", discoveryPort);
            link = std::make_unique<PhoneTcp>(address, "127.0.0.1", kDataChannelPort);
            if (link->connected() && !link->waitForClose(300ms)) break;
            link.reset();
        } while (std::chrono::steady_clock::now() < deadline);
        phone_.width = 640;
        phone_.height = 480;
        started_ = link && phone_.start(std::move(link), 900, tag);
        if (started_) sender_ = std::thread([this] { send(); });
    }
    ~StreamingPeer() {
        stop_ = true;
        if (sender_.joinable()) sender_.join();
    }
    bool started() const { return started_; }

private:
    void send() {
        while (!stop_ && phone_.next < phone_.units.size()) {
            if (!phone_.sendUnits(1, tag_)) return;
            std::this_thread::sleep_for(33ms);
        }
    }
    uint32_t tag_;
    StreamingPhone phone_;
    bool started_ = false;
    std::atomic<bool> stop_{false};
    std::thread sender_;
};

}  // namespace velorin::testing
