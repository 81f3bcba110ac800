// SPDX-License-Identifier: GPL-3.0-or-later
// Phones that stream H.264 to a started controller and read the camera
// commands sent back to them over their own links.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "tests/home/HomeFixture.h"
#include "tests/home/StreamingPhone.h"

namespace velorin::testing {

inline constexpr int64_t kCameraCategory = 9;

// The next camera command (category 9) that reaches the phone over its own
// link within `timeout`; other messages, picture settings among them, are
// read and passed over.
inline std::optional<PhoneCommand> nextCameraCommand(PhoneTcp& link,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
    return nextPhoneCommand(link, kCameraCategory, timeout);
}

class StreamingPhonesFixture : public HomeFixture {
protected:
    // The phone at `address` announces itself, connects and sends its first
    // eight pictures of 320 x 240.
    StreamingPhone streamFrom(PhoneUdp& udp, const std::string& address) {
        announcePhone(udp, address);
        StreamingPhone phone;
        EXPECT_TRUE(phone.start(connectPhone(address)));
        return phone;
    }
    ScenesItemRef sceneOf(const std::string& address) {
        for (const auto& scene : model->scenes())
            if (scene->channel().deviceIdentifer == address) return scene;
        return nullptr;
    }
    // The next camera command on `link` while the main queue, where the
    // controller answers, keeps running.
    std::optional<PhoneCommand> answerOn(PhoneTcp& link, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            drain();
            if (auto command = nextCameraCommand(link, std::chrono::milliseconds(20))) return command;
        }
        return std::nullopt;
    }
};

}  // namespace velorin::testing
