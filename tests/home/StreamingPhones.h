// SPDX-License-Identifier: GPL-3.0-or-later
// Phones that stream H.264 to a started controller and read the camera
// commands sent back to them over their own links.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/home/HomeFixture.h"
#include "tests/support/H264StreamMaker.h"

namespace velorin::testing {

inline constexpr uint32_t kPhoneHello = 200, kPhoneH264 = 202, kPhoneAdjust = 600;
inline constexpr int64_t kCameraCategory = 9;

// An adjust command as the phone reads it off its link: category, action, label.
using PhoneCommand = std::tuple<int64_t, int64_t, int64_t>;

// The next camera command (category 9) that reaches the phone over its own
// link within `timeout`; other messages, picture settings among them, are
// read and passed over.
inline std::optional<PhoneCommand> nextCameraCommand(PhoneTcp& link, std::chrono::milliseconds timeout = 2s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        auto message = link.receive(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
        if (!message) return std::nullopt;
        if (message->header.type != kPhoneAdjust) continue;
        const auto body = nlohmann::json::parse(message->body.begin(), message->body.end(), nullptr, false);
        EXPECT_TRUE(body.is_object()) << std::string(message->body.begin(), message->body.end());
        if (!body.is_object()) continue;
        PhoneCommand command{body.value("AdjustCategory", -1), body.value("AdjustAction", -1),
                             body.value("AdjustLabel", -1)};
        if (std::get<0>(command) == kCameraCategory) return command;
    }
    return std::nullopt;
}

// One phone on the network that streams H.264 to the controller.
struct StreamingPhone {
    std::unique_ptr<PhoneTcp> link;
    std::vector<std::vector<uint8_t>> units;
    std::size_t next = 2;

    bool sendUnits(std::size_t count, uint32_t tag) {
        for (std::size_t i = 0; i < count && next < units.size(); ++i, ++next)
            if (!link->sendMessage(kPhoneH264, units[next], tag)) return false;
        return true;
    }
};

class StreamingPhonesFixture : public HomeFixture {
protected:
    // The phone at `address` announces itself, connects and sends its first
    // eight pictures of 320 x 240.
    StreamingPhone streamFrom(PhoneUdp& udp, const std::string& address) {
        announcePhone(udp, address);
        StreamingPhone phone;
        phone.link = connectPhone(address);
        EXPECT_TRUE(phone.link->sendJson(kPhoneHello, R"({"platfrom": "ios"})"));
        H264StreamMaker::Options options;
        options.width = 320;
        options.height = 240;
        H264StreamMaker maker(options);
        phone.units = maker.makeStream(60);
        EXPECT_TRUE(
            phone.link->sendMessage(kPhoneH264, H264StreamMaker::parameterSetBody(phone.units[0], phone.units[1])));
        EXPECT_TRUE(phone.sendUnits(8, 0));
        return phone;
    }
    ScenesItemRef sceneOf(const std::string& address) {
        for (const auto& scene : model->scenes())
            if (scene->channel().deviceIdentifer == address) return scene;
        return nullptr;
    }
    // The next camera command on `link` while the main queue, where the
    // controller answers, keeps running.
    std::optional<PhoneCommand> answerOn(PhoneTcp& link, std::chrono::milliseconds timeout = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            drain();
            if (auto command = nextCameraCommand(link, 20ms)) return command;
        }
        return std::nullopt;
    }
};

}  // namespace velorin::testing
