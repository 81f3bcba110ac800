// SPDX-License-Identifier: GPL-3.0-or-later
// A phone that says hello again and again while its pictures run through the
// flip and rotation stages: the hello changes the link's channel on the main
// queue, the stages read it on the adjust worker, the output reads it on the
// worker too. Under ThreadSanitizer this is where a plain field would race.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "engine/adjust/AdjustService.h"
#include "platform/dispatch/RunLoop.h"
#include "tests/sources/lan/LanTestSupport.h"
#include "tests/support/H264StreamMaker.h"
#include "tests/support/PhoneLink.h"

using namespace velorin;
using namespace velorin::testing;
using namespace std::chrono_literals;

namespace {

// Reads the channel of every processed frame, as a consumer on the worker may.
struct ReadingOutput : AdjustOutputDelegate {
    std::atomic<int> frames{0};
    std::atomic<int> turned{0};
    std::atomic<std::size_t> nameLength{0};
    void adjustOutputWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override {
        nameLength = std::string(channel->deviceName).size();
        if (buffer && buffer->width() == 240 && buffer->height() == 320) ++turned;
        ++frames;
    }
};

TEST(HelloWhileFramesRun, TheChannelChangesSafelyUnderTheStagesThatReadIt) {
    dispatch::setMainThread();
    auto& center = VideoDataExchangeCenter::shareVideoDataExchangeCenter();
    auto adjust = AdjustService::create(center);
    auto output = std::make_shared<ReadingOutput>();
    adjust->setAdjustOutputDelegate(output);

    auto admission = std::make_shared<LinkAdmission>();
    WirelessService::Options options;
    options.port = 0;
    auto service = WirelessService::create(admission, options);
    service->start();
    ASSERT_TRUE(service->listening());
    admission->noteInvited("127.0.0.2");
    PhoneTcp phone("127.0.0.2", "127.0.0.1", service->port());
    ASSERT_TRUE(phone.connected());
    ConnectionEntityRef entity;
    ASSERT_TRUE(runUntil([&] { return (entity = service->entity("127.0.0.2")) != nullptr; }));
    const ChannelRef channel = entity->channel;

    // The link's frames run the chain; the stages' settings make no phone
    // command, so every frame comes out (turned once the link is an iPhone's).
    adjust->switchScene("scene", channel);
    const auto factory = adjust->adjustFactory();
    factory->flipAdjust->adjustMetadata()->setAdjustLabel(int64_t{1});
    factory->rotationAdjust->adjustMetadata()->setAdjustLabel(int64_t{90});
    adjust->addAdjust(factory->flipAdjust);
    adjust->addAdjust(factory->rotationAdjust);

    H264StreamMaker maker({.width = 320, .height = 240, .keyInterval = 100});
    const auto units = maker.makeStream(40);
    const std::string lastName = "Phone " + std::to_string(units.size() - 1);
    // The first hello makes the link an iPhone's before any picture: its
    // change waits on the main queue, which the decoder does not wait for.
    ASSERT_TRUE(phone.sendJson(200, R"({"deviceName": "Phone 0", "platfrom": "ios"})"));
    ASSERT_TRUE(runUntil([&] { return channel->sourceType == static_cast<uint64_t>(WebcamType::iPhoneWifi); }, 30s));
    ASSERT_TRUE(phone.sendMessage(202, H264StreamMaker::parameterSetBody(units[0], units[1])));
    const std::size_t pictures = units.size() - 2;
    for (std::size_t i = 2; i < units.size(); ++i) {
        const std::string hello = R"({"deviceName": "Phone )" + std::to_string(i) + R"(", "platfrom": "ios"})";
        ASSERT_TRUE(phone.sendJson(200, hello));
        ASSERT_TRUE(phone.sendMessage(202, units[i]));
    }
    // The last hello's change is what the channel keeps. Frames are dropped
    // at the chain's door while the worker is busy, on a loaded machine
    // nearly all of them: what counts is that the stages ran beside the
    // hellos, not how often.
    ASSERT_TRUE(runUntil([&] { return channel->deviceName == lastName; }, 30s));
    ASSERT_TRUE(runUntil([&] { return output->frames >= 1; }, 30s)) << "none of " << pictures << " pictures came out";
    EXPECT_EQ(channel->sourceType, static_cast<uint64_t>(WebcamType::iPhoneWifi));
    EXPECT_GT(output->turned, 0);

    phone.close();
    EXPECT_TRUE(runUntil([&] { return service->entity("127.0.0.2") == nullptr; }, 30s));
}

}  // namespace
