// SPDX-License-Identifier: GPL-3.0-or-later
// The phone data channel against test phones on loopback (127.0.0.2 and up).
#include "sources/lan/WirelessService.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "core/NotificationDefines.h"
#include "engine/adjust/AdjustMetadataWithDevice.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/sources/lan/LanTestSupport.h"
#include "tests/support/H264StreamMaker.h"
#include "tests/support/PhoneLink.h"

using namespace velorin;
using namespace velorin::testing;
using namespace std::chrono_literals;

namespace {

// Drives a listening data channel with test phones that connect from their own loopback addresses,
// send framed messages, and check the events, frames and entities that result. A test invites an
// address, connects from it, then runs the main queue until the recorder has seen what it waits
// for, because link events are recorded on that queue. An admitted link raises event 2 twice, and
// its end raises event 5, so the expected event totals below are built from those numbers. The
// tests go from hello handling and decoding through tags and adjust messages to refusals, size
// bounds, replaced links and a taken port.
class WirelessServiceTest : public WirelessServiceFixture {
protected:
    // The invitation has to be noted before the socket opens, since admission is decided per peer
    // address when the connection arrives. A refused peer still passes the connected() check: its
    // TCP connection is made first and closed afterwards, so refusal shows through waitForClose().
    std::unique_ptr<PhoneTcp> connect(const std::string& from, bool invite = true) {
        if (invite) admission->noteInvited(from);
        auto phone = std::make_unique<PhoneTcp>(from, "127.0.0.1", service->port());
        EXPECT_TRUE(phone->connected());
        return phone;
    }
    // Counts events of whatever action since the recorder was made or last cleared, so callers
    // pass a running total: 2 for one admitted link, 4 for two.
    bool waitForEvents(std::size_t count) {
        return runUntil([&] { return recorder->actions().size() >= count; });
    }
};

// The result starts with the two parameter sets, followed by the slices, so 5 frames give at least
// 7 units. Callers index units[0] and units[1] on that basis.
std::vector<Unit> stream(int frames, int width = 320, int height = 240) {
    H264StreamMaker::Options options;
    options.width = width;
    options.height = height;
    H264StreamMaker maker(options);
    return maker.makeStream(frames);
}

TEST_F(WirelessServiceTest, IPhoneHelloParameterSetsAndSlicesGiveDecodedFrames) {
    auto phone = connect("127.0.0.2");
    ASSERT_TRUE(phone->sendJson(200, R"({"deviceName": "Anna's %@ iPhone", "platfrom": "ios"})"));
    auto units = stream(5);
    ASSERT_GE(units.size(), 7u);
    // The phone sends SPS and PPS in one body, then each slice.
    auto body = H264StreamMaker::parameterSetBody(units[0], units[1]);
    ASSERT_TRUE(phone->sendMessage(202, body));
    for (std::size_t i = 2; i < units.size(); ++i) ASSERT_TRUE(phone->sendMessage(202, units[i]));
    ASSERT_TRUE(runUntil([&] { return recorder->frameCount() >= 5; }));
    // This has to come before the lock below: tasks on the main queue may record events, which
    // takes the same non-recursive mutex.
    runHelloChanges();
    std::lock_guard lock(recorder->mutex);
    auto channel = recorder->frames.front().first;
    EXPECT_EQ(channel->sourceType, 3u);
    EXPECT_EQ(channel->deviceIdentifer, "127.0.0.2");
    EXPECT_EQ(channel->deviceName, "Anna's %@ iPhone");
    EXPECT_EQ(channel->channelIdentifer.size(), 36u);
    EXPECT_EQ(recorder->frames.front().second->imageBuffer()->width(), 320u);
    // Connected twice (receiver and service), nothing else yet.
    ASSERT_GE(recorder->events.size(), 2u);
    EXPECT_EQ(recorder->events[0].action, 2u);
    EXPECT_EQ(recorder->events[1].action, 2u);
    // The recorder copied the type when the event came, before the hello was applied. The channel
    // object itself is shared and by now says 3, which is why both values can be checked.
    EXPECT_EQ(recorder->events[0].sourceType, 2u);
}

TEST_F(WirelessServiceTest, AndroidHelloKeepsTypeTwoAndDecodesUnitsDirectly) {
    auto phone = connect("127.0.0.2");
    ASSERT_TRUE(phone->sendJson(200, R"({"deviceName": "Pixel", "platfrom": "android"})"));
    auto units = stream(3);
    // Parameter sets go as separate messages here, not joined in one body. Tag 1 differs from the
    // starting 0, so on an iPhone link it would raise event 6.
    for (auto& unit : units) ASSERT_TRUE(phone->sendMessage(202, unit, 1));
    ASSERT_TRUE(runUntil([&] { return recorder->frameCount() >= 3; }));
    runHelloChanges();
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->frames.front().first->sourceType, 2u);
    EXPECT_EQ(recorder->frames.front().first->deviceName, "Pixel");
    for (auto& e : recorder->events) EXPECT_NE(e.action, 6u);  // tags matter on iPhone links only
}

// Whoever watches a new link's frames registers when its connected event
// comes; however long that takes, the phone's first pictures wait for it.
TEST_F(WirelessServiceTest, FirstFramesWaitForASlowConnectedHandler) {
    // Made before the phone connects, so that its hook is in place when the link's first event 2
    // is handled.
    SlowLinkStart slow(*recorder);
    auto phone = connect("127.0.0.2");
    ASSERT_TRUE(phone->sendJson(200, R"({"deviceName": "iPhone"})"));
    auto units = stream(5);
    ASSERT_TRUE(phone->sendMessage(202, H264StreamMaker::parameterSetBody(units[0], units[1])));
    for (std::size_t i = 2; i < units.size(); ++i) ASSERT_TRUE(phone->sendMessage(202, units[i]));
    EXPECT_TRUE(runUntil([&] { return recorder->frameCount() >= 5; }));
    // An empty value would mean the hook did not run, and the zero checked next would prove
    // nothing.
    ASSERT_TRUE(slow.framesBeforeReady);
    EXPECT_EQ(*slow.framesBeforeReady, 0u);
    // The recorder sets an observer at both event 2s of the link, so the exact count also shows
    // that no frame is lost or delivered twice.
    EXPECT_EQ(recorder->frameCount(), 5u);
}

TEST_F(WirelessServiceTest, HelloVariantsSetTheSourceType) {
    // A JSON object gives type 3 unless its platfrom is exactly "android", so "Android" and a
    // missing key both give 3. A name that is not a string becomes empty without spoiling the
    // platform. An array or unparsable text leaves the channel at type 2 with no name.
    struct Case {
        std::string hello;
        uint64_t type;
        std::string name;
    } cases[] = {
        {R"({"deviceName": "A"})", 3, "A"},
        {R"({"deviceName": "B", "platfrom": "Android"})", 3, "B"},
        {R"({"deviceName": 5, "platfrom": "android"})", 2, ""},
        {R"([1, 2])", 2, ""},
        {R"({not json)", 2, ""},
    };
    int peer = 2;
    for (auto& c : cases) {
        // Starting from an empty list lets the wait below expect exactly one event 7 per case. An
        // event 5 from the previous case's phone may still arrive, which does not disturb a count
        // by action.
        recorder->events.clear();
        std::string from = "127.0.0." + std::to_string(peer++);
        auto phone = connect(from);
        ASSERT_TRUE(phone->sendJson(200, c.hello));
        ASSERT_TRUE(phone->sendMessage(700, {}));  // a marker after the hello
        // The hello raises no event of its own. Messages of a link are handled in order, so once
        // the marker's event 7 is here the hello has been applied.
        ASSERT_TRUE(runUntil([&] { return recorder->count(7) == 1; })) << c.hello;
        auto entity = service->entity(from);
        ASSERT_TRUE(entity);
        EXPECT_EQ(entity->channel->sourceType, c.type) << c.hello;
        EXPECT_EQ(entity->channel->deviceName, c.name) << c.hello;
    }
}

TEST_F(WirelessServiceTest, EventsFollowTagsDoubleCameraResolutionAndClose) {
    auto phone = connect("127.0.0.2");
    ASSERT_TRUE(phone->sendJson(200, R"({"deviceName": "iPhone"})"));
    const std::vector<uint8_t> junk = {0, 0, 0, 1, 0x09, 0x10};  // an access unit delimiter
    // Event 6 marks a change of tag, not a tag. From 0, the run 0, 1, 1, 0, 3 changes at 1, 0 and
    // 3, and the empty message after it adds 2, which makes four events.
    for (uint32_t tag : {0u, 1u, 1u, 0u, 3u}) ASSERT_TRUE(phone->sendMessage(202, junk, tag));
    ASSERT_TRUE(phone->sendMessage(202, {}, 2));  // header alone: tag still counts
    ASSERT_TRUE(phone->sendMessage(700, {}));
    ASSERT_TRUE(phone->sendJson(800, R"({"HD": 1080})"));
    // An unknown type raises no event, but its 100 bytes must still be consumed, or the next
    // header would be read from the middle of this body. The second event 7 shows that it was not.
    ASSERT_TRUE(phone->sendMessage(999, std::vector<uint8_t>(100, 7)));
    ASSERT_TRUE(phone->sendMessage(700, {}));
    ASSERT_TRUE(runUntil([&] { return recorder->count(7) == 2; }));
    phone->close();
    ASSERT_TRUE(runUntil([&] { return recorder->count(5) == 1; }));
    std::lock_guard lock(recorder->mutex);
    std::vector<uint64_t> actions;
    std::vector<uint32_t> tags;
    for (auto& e : recorder->events) {
        actions.push_back(e.action);
        // any_cast needs the exact stored type; another integer type would throw
        // std::bad_any_cast.
        if (e.action == 6) tags.push_back(std::any_cast<uint32_t>(e.args));
    }
    EXPECT_EQ(actions, (std::vector<uint64_t>{2, 2, 6, 6, 6, 6, 7, 8, 7, 5}));
    EXPECT_EQ(tags, (std::vector<uint32_t>{1, 0, 3, 2}));
    // Index 7 is the event 8 in the sequence above. Its argument is the message body as raw bytes,
    // not parsed JSON.
    auto hd = std::any_cast<std::vector<uint8_t>>(recorder->events[7].args);
    EXPECT_EQ(std::string(hd.begin(), hd.end()), R"({"HD": 1080})");
    EXPECT_EQ(recorder->events.back().channel, recorder->events.front().channel);
    EXPECT_FALSE(service->entity("127.0.0.2"));
}

TEST_F(WirelessServiceTest, AdjustNotificationReachesTheAddressedPhoneOnly) {
    auto first = connect("127.0.0.2");
    auto second = connect("127.0.0.3");
    ASSERT_TRUE(waitForEvents(4));
    auto meta = std::make_shared<AdjustMetadata>();
    meta->setAdjustCategory(AdjustCategory::camera);
    meta->setAdjustAction(AdjustAction::brightness);
    // The label is cut to an integer on the way out: 42.7 is sent as 42, where rounding would give
    // 43.
    meta->setAdjustLabel(42.7f);
    auto post = [&](std::optional<std::string> deviceId) {
        auto device = std::make_shared<Device>("Phone", "x", deviceId, 0.0, ConnectWay::wifi, true);
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::commonAdjust,
                                                         std::make_shared<AdjustMetadataWithDevice>(device, meta));
    };
    // Of the three posts just this one names a connected phone. An unknown address and a missing
    // one must send nothing, not fall back to the other links.
    post(std::string("127.0.0.3"));
    post(std::string("127.0.0.9"));
    post(std::nullopt);
    auto message = second->receive();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->header.version, 5u);
    EXPECT_EQ(message->header.type, 600u);
    EXPECT_EQ(message->header.tag, 0u);
    auto json = nlohmann::json::parse(message->body);
    EXPECT_EQ(json, (nlohmann::json{{"AdjustCategory", 9}, {"AdjustAction", 20}, {"AdjustLabel", 42}}));
    // Parsing hides the layout, so the raw text is checked for the line break and two-space
    // indent.
    EXPECT_NE(std::string(message->body.begin(), message->body.end()).find("\n  \"Adjust"), std::string::npos);
    EXPECT_FALSE(second->receive(200ms));
    EXPECT_FALSE(first->receive(200ms));
}

TEST_F(WirelessServiceTest, RefusesUnknownPeersAndLoopbackWithoutReversal) {
    log::Capture capture;
    auto stranger = connect("127.0.0.5", false);
    // The wait blocks, so it runs on another thread while this one keeps the main queue going.
    EXPECT_TRUE(whileRunning([&] { return stranger->waitForClose(); }));
    auto local = connect("127.0.0.1", false);
    EXPECT_TRUE(whileRunning([&] { return local->waitForClose(); }));
    EXPECT_EQ(capture.countContaining("Velorin refused connection from 127.0.0.5"), 1u);
    EXPECT_EQ(capture.countContaining("Velorin refused connection from 127.0.0.1"), 1u);

    admission->beginPortReversal();
    auto reversed = connect("127.0.0.1", false);
    // The two refused peers raised no events, so these two belong to the reversed link. The short
    // run after it gives a stray event from a refused peer time to show up.
    ASSERT_TRUE(waitForEvents(2));
    dispatch::RunLoop::runFor(50ms);
    for (auto& e : recorder->events) EXPECT_EQ(e.channel->deviceIdentifer, "127.0.0.1");
    // A listed phone gets in without an invitation.
    admission->setDirectory([](const std::string& ip) { return ip == "127.0.0.6"; });
    auto listed = connect("127.0.0.6", false);
    ASSERT_TRUE(waitForEvents(4));
}

TEST_F(WirelessServiceTest, OversizedBodyClosesTheLinkWithoutAllocating) {
    log::Capture capture;
    auto phone = connect("127.0.0.2");
    ASSERT_TRUE(waitForEvents(2));
    // 4 GiB - 1 announced for a unit, a JSON hello over 64 KiB on another link.
    ASSERT_TRUE(phone->sendBytes(packHeader({5, 202, 0, 0xFFFFFFFFu})));
    EXPECT_TRUE(whileRunning([&] { return phone->waitForClose(); }));
    ASSERT_TRUE(runUntil([&] { return recorder->count(5) == 1; }));
    auto second = connect("127.0.0.3");
    // 64 << 10 is 65536, so this announces 65537 bytes, one more than the bound for a hello.
    ASSERT_TRUE(second->sendBytes(packHeader({5, 200, 0, (64u << 10) + 1})));
    EXPECT_TRUE(whileRunning([&] { return second->waitForClose(); }));
    ASSERT_TRUE(runUntil([&] { return recorder->count(5) == 2; }));
    EXPECT_EQ(capture.countContaining("over its bound"), 2u);
}

TEST_F(WirelessServiceTest, NinthSimultaneousPeerIsRefused) {
    std::vector<std::unique_ptr<PhoneTcp>> phones;
    for (int i = 0; i < 8; ++i) phones.push_back(connect("127.0.0." + std::to_string(10 + i)));
    ASSERT_TRUE(waitForEvents(16));
    // This peer is invited like the others, so the number of links is the sole reason left to
    // refuse it.
    auto ninth = connect("127.0.0.30");
    EXPECT_TRUE(whileRunning([&] { return ninth->waitForClose(); }));
    EXPECT_EQ(service->linkCount(), 8u);
    // A slot frees when a link closes.
    phones[0]->close();
    // The tenth phone must not connect before this event, or it could find the slot still taken.
    ASSERT_TRUE(runUntil([&] { return recorder->count(5) == 1; }));
    auto tenth = connect("127.0.0.31");
    // 16 from the first eight links, 1 for the close and 2 for the new link; the refused ninth
    // adds none.
    ASSERT_TRUE(waitForEvents(19));
    EXPECT_FALSE(whileRunning([&] { return tenth->waitForClose(100ms); }));
}

TEST_F(WirelessServiceTest, RandomBytesCloseOnlyThatLink) {
    auto good = connect("127.0.0.2");
    auto bad = connect("127.0.0.3");
    ASSERT_TRUE(waitForEvents(4));
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    std::vector<uint8_t> noise(4096);
    for (auto& b : noise) b = static_cast<uint8_t>(random());
    ASSERT_TRUE(bad->sendBytes(noise));
    EXPECT_TRUE(whileRunning([&] { return bad->waitForClose(); }));
    ASSERT_TRUE(runUntil([&] { return recorder->count(5) == 1; }));
    ASSERT_TRUE(good->sendMessage(700, {}));
    ASSERT_TRUE(runUntil([&] { return recorder->count(7) == 1; }));
    EXPECT_TRUE(service->entity("127.0.0.2"));
    EXPECT_FALSE(service->entity("127.0.0.3"));
}

TEST_F(WirelessServiceTest, LaterLinkFromTheSameHostReplacesTheEarlier) {
    admission->beginPortReversal();
    auto earlier = connect("127.0.0.1", false);
    // Waiting here before the second connect fixes the order: events 0 and 1 belong to the earlier
    // link, 2 and 3 to the later one.
    ASSERT_TRUE(waitForEvents(2));
    auto later = connect("127.0.0.1", false);
    ASSERT_TRUE(waitForEvents(4));
    ChannelRef earlierChannel, laterChannel;
    {
        // The lock is confined to this block because count(), called in the wait below, takes the
        // same mutex.
        std::lock_guard lock(recorder->mutex);
        earlierChannel = recorder->events[0].channel;
        laterChannel = recorder->events[2].channel;
    }
    ASSERT_NE(earlierChannel, laterChannel);
    earlier->close();
    ASSERT_TRUE(runUntil([&] { return recorder->count(5) == 1; }));
    {
        std::lock_guard lock(recorder->mutex);
        EXPECT_EQ(recorder->events.back().channel, earlierChannel);
    }
    // Entities are looked up by address, which both links share. The end of the earlier link must
    // therefore leave the entry alone, as it now holds the later link's channel.
    auto entity = service->entity("127.0.0.1");
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->channel, laterChannel);
}

TEST_F(WirelessServiceTest, SecondServiceOnATakenPortLogsAndKeepsNoListener) {
    log::Capture capture;
    WirelessService::Options options;
    // The fixture's service already listens on this port, so the second one cannot bind it.
    // start() reports that in the log and through listening().
    options.port = service->port();
    auto second = WirelessService::create(admission, options);
    second->start();
    EXPECT_FALSE(second->listening());
    EXPECT_EQ(capture.count("Velorin camera accept port error: " + std::to_string(service->port())), 1u);
}

}  // namespace
