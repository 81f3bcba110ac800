// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The test phone as a streaming peer of the controller: its link, the H.264
// units it sends (320 x 240 from libx264 unless told another size), and the
// adjust commands it reads off its link.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/H264StreamMaker.h"
#include "tests/support/PhoneLink.h"

namespace velorin::testing {

inline constexpr uint32_t kPhoneHello = 200, kPhoneH264 = 202, kPhoneAdjust = 600;

// An adjust command as the phone reads it off its link: category, action, label.
using PhoneCommand = std::tuple<int64_t, int64_t, int64_t>;

// The next adjust command of `category` that reaches the phone over its own
// link within `timeout`; other messages, other categories among them, are
// read and passed over. A body that is no JSON object fails the test.
inline std::optional<PhoneCommand> nextPhoneCommand(PhoneTcp& link, int64_t category,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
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
        if (std::get<0>(command) == category) return command;
    }
    return std::nullopt;
}

// One phone on the network that streams H.264 to the controller.
struct StreamingPhone {
    std::unique_ptr<PhoneTcp> link;
    std::vector<std::vector<uint8_t>> units;
    std::size_t next = 2;
    int width = 320;
    int height = 240;
    int edgeMarks = 0;  // the stream maker's bands along the edges
    bool disc = false;  // a disc in the middle of its pictures

    // Says hello and sends the parameter sets and the first eight pictures,
    // each with the orientation tag `tag` in its header.
    bool start(std::unique_ptr<PhoneTcp> connected, int pictures = 60, uint32_t tag = 0) {
        link = std::move(connected);
        if (!link || !link->connected() || !link->sendJson(kPhoneHello, R"({"platfrom": "ios"})")) return false;
        H264StreamMaker::Options options;
        options.width = width;
        options.height = height;
        options.edgeMarks = edgeMarks;
        options.disc = disc;
        H264StreamMaker maker(options);
        units = maker.makeStream(pictures);
        return link->sendMessage(kPhoneH264, H264StreamMaker::parameterSetBody(units[0], units[1]), tag) &&
               sendUnits(8, tag);
    }
    bool sendUnits(std::size_t count, uint32_t tag) {
        for (std::size_t i = 0; i < count && next < units.size(); ++i, ++next)
            if (!link->sendMessage(kPhoneH264, units[next], tag)) return false;
        return true;
    }
};

}  // namespace velorin::testing
