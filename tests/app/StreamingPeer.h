// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The test phone on Wi-Fi against the running application: it announces
// itself on loopback until the application keeps its link open, then streams
// colour bars of 640 x 480 (or the picture asked for) at about 30 pictures a
// second on its own thread,
// each with the orientation tag it was given, until it is dropped: its 900
// pictures (30 s) once, or, `endless`, over and over from the first (an IDR
// picture, as every 30th is).
// Include it before AppEndToEnd.h (which removes Xlib's macros at its end).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/home/StreamingPhone.h"
#include "tests/support/H264StreamMaker.h"
#include "tests/support/PhoneLink.h"

namespace velorin::testing {

using namespace std::chrono_literals;

inline constexpr uint16_t kDataChannelPort = 26684;

// The phone announces itself to the application's discovery port.
// What the test phone films.
struct PeerPicture {
    int width = 640;
    int height = 480;
    int edgeMarks = 0;  // a band of its own colour along each edge (H264StreamMaker)
    bool disc = false;  // a round disc in the middle (H264StreamMaker::kDisc)
};

class StreamingPeer {
public:
    StreamingPeer(const std::string& address, uint32_t tag, uint16_t discoveryPort, bool endless = false,
                  PeerPicture picture = {})
        : tag_(tag), endless_(endless) {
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
        phone_.width = picture.width;
        phone_.height = picture.height;
        phone_.edgeMarks = picture.edgeMarks;
        phone_.disc = picture.disc;
        started_ = link && phone_.start(std::move(link), 900, tag);
        if (started_) sender_ = std::thread([this] { send(); });
    }
    ~StreamingPeer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            changed_.notify_all();
        }
        if (sender_.joinable()) sender_.join();
    }
    bool started() const { return started_; }

    // Stops sending with the link left open, as a phone that lost its Wi-Fi
    // does; once the sender rests, the time its last picture was sent.
    std::chrono::steady_clock::time_point pause() {
        std::unique_lock lock(mutex_);
        paused_ = true;
        changed_.wait(lock, [&] { return resting_ || done_; });
        return lastSent_;
    }
    // Sends again; the time it does.
    std::chrono::steady_clock::time_point resume() {
        std::lock_guard lock(mutex_);
        paused_ = false;
        changed_.notify_all();
        return std::chrono::steady_clock::now();
    }

private:
    void send() {
        while (!stop_ && (phone_.next < phone_.units.size() || endless_)) {
            if (phone_.next >= phone_.units.size()) phone_.next = 2;  // past the parameter sets
            {
                std::unique_lock lock(mutex_);
                resting_ = paused_;
                changed_.notify_all();
                changed_.wait(lock, [&] { return !paused_ || stop_; });
                resting_ = false;
            }
            if (stop_ || !phone_.sendUnits(1, tag_)) break;
            {
                std::lock_guard lock(mutex_);
                lastSent_ = std::chrono::steady_clock::now();
            }
            std::this_thread::sleep_for(33ms);
        }
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    uint32_t tag_;
    bool endless_;
    StreamingPhone phone_;
    bool started_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false, resting_ = false, done_ = false;
    std::chrono::steady_clock::time_point lastSent_;
    std::thread sender_;
};

}  // namespace velorin::testing
