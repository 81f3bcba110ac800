// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A phone on Wi-Fi that keeps its own pace against the running application:
// it takes a picture every period (its camera's), and sends it over its link
// as soon as the link takes it, on a thread of its own. It waits for nothing
// but its socket: a link that does not read holds its sends back, as a real
// phone's socket would, and then its sends fall below its pace while the
// pictures it takes wait in it. Its pictures are a loop of stamped ones
// (the stamp is the picture's place in the loop; the loop begins with a key
// frame), sent over and over. Each send is noted: when its picture was taken
// (due) and when its last byte went.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PhoneLink.h"
#include "tests/support/PhonePictures.h"

namespace velorin::testing {

class PacedPhone {
public:
    using Clock = std::chrono::steady_clock;

    struct Send {
        int number = 0;  // counting from 0; the picture is number % loop
        Clock::time_point due;   // when its picture was taken
        Clock::time_point done;  // when its last byte went; none while it goes
    };

    PacedPhone(std::vector<PhonePicture> loop, int fps, std::string address = "127.0.0.2")
        : loop_(std::move(loop)), period_(std::chrono::nanoseconds(1'000'000'000 / std::max(1, fps))),
          address_(std::move(address)) {}
    ~PacedPhone() { stop(); }
    PacedPhone(const PacedPhone&) = delete;
    PacedPhone& operator=(const PacedPhone&) = delete;

    // Announces itself on `discoveryPort` until the application keeps its
    // link open, then says hello; false when no link stayed within `timeout`.
    bool connect(uint16_t discoveryPort, uint16_t dataPort, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        PhoneUdp udp(address_, 0);
        const auto deadline = Clock::now() + timeout;
        do {
            udp.send("quadrell-camera-m:Paced iPhone", "127.0.0.1", discoveryPort);
            link_ = std::make_unique<PhoneTcp>(address_, "127.0.0.1", dataPort);
            if (link_->connected() && !link_->waitForClose(std::chrono::milliseconds(300))) break;
            link_.reset();
        } while (Clock::now() < deadline);
        return link_ && link_->sendJson(200, R"({"platfrom": "ios"})");
    }

    // Starts taking and sending pictures, from the loop's first.
    void start() {
        if (!link_ || sender_.joinable()) return;
        sending_ = true;
        sender_ = std::thread([this] { run(); });
    }
    void stop() {
        sending_ = false;
        if (sender_.joinable()) sender_.join();
    }

    int loopLength() const { return int(loop_.size()); }
    Clock::duration period() const { return period_; }

    std::vector<Send> sends() const {
        std::lock_guard lock(mutex_);
        return sends_;
    }
    // The sends whose last byte went within [from, to).
    int sendsDoneBetween(Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(mutex_);
        return int(std::count_if(sends_.begin(), sends_.end(),
                                 [&](const Send& s) { return s.done >= from && s.done < to; }));
    }
    // The send that a camera frame coming at `at` with the stamp `stamp`
    // shows: the newest send of that picture taken by then, when it is not
    // before send `after` (the pictures come in the order they were sent);
    // none otherwise. A delay longer than the loop is read as that much
    // shorter: make the loop longer than any delay to be measured.
    std::optional<Send> sendShowing(int stamp, Clock::time_point at, int after) const {
        std::lock_guard lock(mutex_);
        const int loop = int(loop_.size());
        std::optional<Send> newest;
        for (int n = after + ((stamp - after) % loop + loop) % loop; n < int(sends_.size()); n += loop) {
            if (sends_[std::size_t(n)].due > at) break;
            newest = sends_[std::size_t(n)];
        }
        return newest;
    }

private:
    void run() {
        auto due = Clock::now();
        for (int n = 0; sending_; ++n, due += period_) {
            std::this_thread::sleep_until(due);
            {
                std::lock_guard lock(mutex_);
                sends_.push_back({n, due, {}});
            }
            if (!sendPhonePicture(*link_, loop_[std::size_t(n) % loop_.size()])) return;
            std::lock_guard lock(mutex_);
            sends_.back().done = Clock::now();
        }
    }

    const std::vector<PhonePicture> loop_;
    const Clock::duration period_;
    const std::string address_;
    std::unique_ptr<PhoneTcp> link_;
    std::atomic<bool> sending_{false};
    std::thread sender_;
    mutable std::mutex mutex_;
    std::vector<Send> sends_;
};

}  // namespace velorin::testing
