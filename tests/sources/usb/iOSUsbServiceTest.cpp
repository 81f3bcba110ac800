// SPDX-License-Identifier: GPL-3.0-or-later
// The iPhone USB link over a fake multiplexer hub: the phone peer on the
// other end of each channel speaks the frames and sends real H.264.
#include "sources/usb/iOSUsbService.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <future>
#include <set>

#include "core/NotificationDefines.h"
#include "engine/adjust/AdjustMetadataWithDevice.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/usbmux/ZQXDeviceConnection.h"
#include "tests/sources/lan/LanTestSupport.h"
#include "tests/sources/usb/FakeHub.h"
#include "tests/support/H264StreamMaker.h"

using namespace velorin;
using namespace velorin::testing;
using namespace std::chrono_literals;

namespace {

// Each test gets its own recorder, hub and started service, while the exchange center is shared by
// the whole process. The tests play both ends: they attach devices at the hub and speak as the
// phone over the socket it hands out, then read the resulting events and frames from the recorder.
class iOSUsbServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::setMainThread();
        recorder = std::make_shared<LinkRecorder>();
        // Set before the service starts, so that the first event already finds the recorder.
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().setDelegate(recorder);
        hub = std::make_shared<FakeHub>();
        service = iOSUsbService::create(hub);
        service->start();
    }
    void TearDown() override {
        // The service goes first; the main queue then gets 50 ms to run what is still queued while
        // the recorder is in place. Only then is the shared center's delegate cleared for the next
        // test.
        service.reset();
        dispatch::RunLoop::runFor(50ms);
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().setDelegate({});
    }
    // Attaches a device whose app listens and answers its phone end.
    std::unique_ptr<PhoneTcp> plug(uint32_t device) {
        // Listening comes before the attach: a first connect that is refused would be tried again
        // only after 2 s.
        hub->setListening(device, true);
        hub->attach(device);
        auto phone = accept(device);
        EXPECT_TRUE(phone);
        return phone;
    }
    // The phone's end of the bridge's next channel to the device, while the
    // main queue runs: an attached device's bridge connects after the main
    // queue ran the link's connected event.
    std::unique_ptr<PhoneTcp> accept(uint32_t device) {
        std::unique_ptr<PhoneTcp> phone;
        // acceptPhone blocks for up to 3 s, and the connect it waits for depends on the main
        // queue, so waiting without running that queue would end in null.
        whileRunning([&] { return (phone = hub->acceptPhone(device)) != nullptr; });
        return phone;
    }
    // Counts the events of all devices together and is content with more than asked for; the exact
    // list is checked with actionsOf afterwards.
    bool waitForEvents(std::size_t count) {
        return runUntil([&] { return recorder->actions().size() >= count; });
    }
    std::vector<uint64_t> actionsOf(const std::string& device) {
        std::lock_guard lock(recorder->mutex);
        std::vector<uint64_t> out;
        // The events of all devices share one list. A channel names its device by the number as
        // text, so device 7 is found under "7".
        for (auto& e : recorder->events)
            if (e.channel->deviceIdentifer == device) out.push_back(e.action);
        return out;
    }

    std::shared_ptr<LinkRecorder> recorder;
    std::shared_ptr<FakeHub> hub;
    std::shared_ptr<iOSUsbService> service;
};

// The next message other than a ping.
std::optional<WireMessage> receiveSkippingPings(PhoneTcp& phone, std::chrono::milliseconds timeout = 2000ms) {
    // One deadline covers the whole wait, and each receive gets only what is left of it. Otherwise
    // the pings, one a second, could stretch the wait without end.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto message = phone.receive(left);
        if (!message) return std::nullopt;
        if (message->header.type != 88) return message;
    }
    return std::nullopt;
}

// Posts one camera brightness change the way the application does, by notification. Without a
// deviceId the setting is addressed to no phone.
void postAdjust(std::optional<std::string> deviceId) {
    auto meta = std::make_shared<AdjustMetadata>();
    meta->setAdjustCategory(AdjustCategory::camera);
    meta->setAdjustAction(AdjustAction::brightness);
    // A fraction on purpose: the phone is expected to get -3, cut towards zero, where rounding
    // would give -4.
    meta->setAdjustLabel(-3.9f);
    auto device = std::make_shared<Device>("iPhone", "", deviceId, 0.0, ConnectWay::usb, true);
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::commonAdjust,
                                                     std::make_shared<AdjustMetadataWithDevice>(device, meta));
}

}  // namespace

TEST_F(iOSUsbServiceTest, AttachConnectsToThePhonePortAndPingsEverySecond) {
    auto phone = plug(7);
    ASSERT_TRUE(phone);
    ASSERT_TRUE(waitForEvents(1));
    {
        std::lock_guard lock(recorder->mutex);
        EXPECT_EQ(recorder->events[0].action, 2u);
        EXPECT_EQ(recorder->events[0].channel->deviceIdentifer, "7");
        EXPECT_EQ(recorder->events[0].sourceType, 2u);
    }
    // The full list is compared: one connect, to port 26689 of device 7.
    EXPECT_EQ(hub->connects(), (std::vector<std::pair<uint32_t, uint16_t>>{{7, 26689}}));
    // No pong comes back: the pings go on, each with a tag of its own.
    std::set<uint32_t> tags;
    // The first ping is due within 500 ms, so it can't have waited for a whole interval. The clock
    // starts after it, and the two pings that follow should take about 2 s together.
    auto first = phone->receive(500ms);
    ASSERT_TRUE(first);
    tags.insert(first->header.tag);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) {
        auto m = phone->receive(2500ms);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->header.type, 88u);
        EXPECT_TRUE(m->body.empty());
        tags.insert(m->header.tag);
    }
    auto took = std::chrono::steady_clock::now() - start;
    // A set keeps a repeated tag once, so three entries mean three different tags.
    EXPECT_EQ(tags.size(), 3u);
    EXPECT_GE(took, 1800ms);  // two intervals of a second
    EXPECT_LT(took, 4000ms);
    auto bridge = service->entity("7")->appBridge;
    EXPECT_GE(bridge->pendingPings(), 2u);
    // Pongs end the pings they answer.
    for (uint32_t tag : tags) ASSERT_TRUE(phone->sendMessage(99, {}, tag));
    // One ping may remain, as the next one can go out while the pongs are being handled.
    EXPECT_TRUE(runUntil([&] { return bridge->pendingPings() <= 1; }, 1s));
}

TEST_F(iOSUsbServiceTest, UnitsFromThePhoneDecodeIntoTheExchange) {
    log::Capture capture;
    auto phone = plug(3);
    ASSERT_TRUE(phone);
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_TRUE(phone->sendJson(200, R"({"deviceName": "Ada's iPhone"})"));
    ASSERT_TRUE(phone->sendJson(201, "picture"));
    H264StreamMaker::Options options;
    options.width = 320;
    options.height = 240;
    H264StreamMaker maker(options);
    auto units = maker.makeStream(4);
    for (auto& unit : units) ASSERT_TRUE(phone->sendMessage(202, unit));
    // Four units make four pictures, and each has to come out of the decoder.
    ASSERT_TRUE(runUntil([&] { return recorder->frameCount() >= 4; }));
    runHelloChanges();
    std::lock_guard lock(recorder->mutex);
    const auto& [channel, sample] = recorder->frames.front();
    EXPECT_EQ(channel->deviceIdentifer, "3");
    EXPECT_EQ(channel->deviceName, "Ada's iPhone");
    EXPECT_EQ(channel->sourceType, 2u);
    ASSERT_TRUE(sample->imageBuffer());
    EXPECT_EQ(sample->imageBuffer()->width(), 320);
    // Logged once, although four pictures came through.
    EXPECT_EQ(capture.countContaining("Velorin DataType Image"), 1u);
}

// The phone streams as soon as its app is reached, while the application is
// slow to register for the new link: its first pictures wait for that.
TEST_F(iOSUsbServiceTest, FirstFramesWaitForASlowConnectedHandler) {
    SlowLinkStart slow(*recorder);
    H264StreamMaker::Options options;
    options.width = 320;
    options.height = 240;
    const auto units = H264StreamMaker(options).makeStream(4);
    hub->setListening(3, true);
    // The phone runs on a thread of its own, so it can stream while the main thread is still held
    // up in the slow handler. It starts before the attach and waits in acceptPhone.
    auto streaming = std::async(std::launch::async, [&] {
        auto phone = hub->acceptPhone(3);
        if (phone)
            for (const auto& unit : units) phone->sendMessage(202, unit);
        return phone;
    });
    hub->attach(3);
    EXPECT_TRUE(runUntil([&] { return recorder->frameCount() >= 4; }));
    EXPECT_TRUE(streaming.get());
    ASSERT_TRUE(slow.framesBeforeReady);
    // No frame may arrive before the handler is done, and all four must be there in the end: the
    // early pictures are held back, not dropped.
    EXPECT_EQ(*slow.framesBeforeReady, 0u);
    EXPECT_EQ(recorder->frameCount(), 4u);
}

TEST_F(iOSUsbServiceTest, DeviceGoneBeforeItsLinkWasAnnouncedIsNeverConnected) {
    hub->setListening(12, true);
    hub->attach(12);
    // Both calls are made before the main queue runs again, so the device is already gone when its
    // connected event is handled. That event still comes, followed by 5, but no channel is opened.
    hub->detach(12);
    ASSERT_TRUE(waitForEvents(2));
    // Leaves time for a late connect to show up before the count is read.
    dispatch::RunLoop::runFor(100ms);
    EXPECT_EQ(actionsOf("12"), (std::vector<uint64_t>{2, 5}));
    EXPECT_EQ(hub->connectCount(12), 0u);
}

TEST_F(iOSUsbServiceTest, PhoneMessagesCloseAndDetach) {
    auto phone = plug(4);
    ASSERT_TRUE(phone);
    ASSERT_TRUE(phone->sendJson(200, R"({"deviceName": "First"})"));
    ASSERT_TRUE(phone->sendJson(200, "not json"));
    ASSERT_TRUE(phone->sendJson(200, R"({"deviceName": "Second"})"));
    ASSERT_TRUE(phone->sendMessage(700, {}));
    ASSERT_TRUE(phone->sendJson(800, R"({"HD": 720})"));
    ASSERT_TRUE(phone->sendJson(555, "ignored"));
    ASSERT_TRUE(waitForEvents(3));
    dispatch::RunLoop::runFor(50ms);
    // Event 2 is the link itself, 7 comes from message 700 and 8 from message 800. The two names,
    // the text that isn't JSON and the unknown type 555 raise no event and don't end the link.
    EXPECT_EQ(actionsOf("4"), (std::vector<uint64_t>{2, 7, 8}));
    {
        std::lock_guard lock(recorder->mutex);
        // The event carries the message body as raw bytes, not parsed; any_cast throws if the type
        // is another one.
        auto hd = std::any_cast<std::vector<uint8_t>>(recorder->events[2].args);
        EXPECT_EQ(std::string(hd.begin(), hd.end()), R"({"HD": 720})");
        // A later name replaces the earlier one, and the broken message between them changed
        // nothing.
        EXPECT_EQ(recorder->events[2].channel->deviceName, "Second");
    }

    // 400: the phone closes the link; no reconnect, no event 5 until detach.
    ASSERT_TRUE(phone->sendMessage(400, {}));
    EXPECT_TRUE(phone->waitForClose());
    auto bridge = service->entity("4")->appBridge;
    EXPECT_TRUE(runUntil([&] { return !bridge->connected(); }));
    dispatch::RunLoop::runFor(200ms);
    EXPECT_EQ(actionsOf("4"), (std::vector<uint64_t>{2, 7, 8}));
    EXPECT_EQ(hub->connectCount(4), 1u);

    hub->detach(4);
    hub->detach(4);  // a number with no entity: nothing
    ASSERT_TRUE(waitForEvents(4));
    dispatch::RunLoop::runFor(50ms);
    // Event 5 appears once, though detach was called twice.
    EXPECT_EQ(actionsOf("4"), (std::vector<uint64_t>{2, 7, 8, 5}));
    EXPECT_FALSE(service->entity("4"));
}

TEST_F(iOSUsbServiceTest, CameraSettingReachesTheAddressedPhoneOnly) {
    auto first = plug(1);
    auto second = plug(2);
    ASSERT_TRUE(first && second);
    // A setting is posted once and not repeated, so the second phone's channel must be up before
    // the post.
    ASSERT_TRUE(runUntil([&] { return service->entity("2")->appBridge->connected(); }));
    postAdjust(std::string("2"));
    // No device 9 is attached, and the next post has no address at all. Neither may reach a phone,
    // which the two empty receives below check.
    postAdjust(std::string("9"));
    postAdjust(std::nullopt);
    auto message = receiveSkippingPings(*second);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->header.type, 600u);
    EXPECT_EQ(message->header.tag, 0u);
    EXPECT_EQ(nlohmann::json::parse(message->body),
              (nlohmann::json{{"AdjustCategory", 9}, {"AdjustAction", 20}, {"AdjustLabel", -3}}));
    // The JSON goes out indented: each key stands on a line of its own after two spaces.
    EXPECT_NE(std::string(message->body.begin(), message->body.end()).find("\n  \"Adjust"), std::string::npos);
    EXPECT_FALSE(receiveSkippingPings(*second, 300ms));
    EXPECT_FALSE(receiveSkippingPings(*first, 300ms));

    // Detaching one phone raises event 5 for its channel only.
    hub->detach(1);
    ASSERT_TRUE(runUntil([&] { return actionsOf("1").size() == 2; }));
    EXPECT_EQ(actionsOf("2"), (std::vector<uint64_t>{2}));
    EXPECT_TRUE(first->waitForClose());
}

TEST_F(iOSUsbServiceTest, FailedConnectIsRetriedWhileAttached) {
    log::Capture capture;
    hub->setListening(5, false);  // the app does not listen yet
    hub->attach(5);
    ASSERT_TRUE(waitForEvents(1));
    // The queue has to run for the first connect to be made and refused.
    EXPECT_TRUE(runUntil([&] { return capture.countContaining("failed: Connection refused; retrying in 2 s") >= 1; }));
    hub->setListening(5, true);
    // 3.5 s leaves room for the 2 s pause before the retry. The main queue doesn't run during this
    // wait, so the retry has to come without it.
    auto phone = hub->acceptPhone(5, 3500ms);
    ASSERT_TRUE(phone);
    // The hub counts refused connects too: at least the refused one and the one that succeeded.
    EXPECT_GE(hub->connectCount(5), 2u);
    EXPECT_TRUE(phone->receive(1500ms));  // pinged
    EXPECT_EQ(actionsOf("5"), (std::vector<uint64_t>{2}));
}

TEST_F(iOSUsbServiceTest, ChannelBrokenWhileAttachedIsRevived) {
    auto phone = plug(6);
    ASSERT_TRUE(phone);
    ASSERT_TRUE(runUntil([&] { return service->entity("6")->appBridge->connected(); }));
    // The stream breaks inside a frame: an error, not a close.
    auto header = packHeader({5, 202, 0, 100});
    // The header announces 100 bytes of payload but only 10 follow before the close, so the reader
    // is left in the middle of a frame. This has to lead to a new connect, unlike the phone's
    // message 400.
    ASSERT_TRUE(phone->sendBytes(header));
    ASSERT_TRUE(phone->sendBytes(std::vector<uint8_t>(10, 0)));
    phone->close();
    auto revived = hub->acceptPhone(6, 3500ms);
    ASSERT_TRUE(revived);
    EXPECT_EQ(hub->connectCount(6), 2u);
    EXPECT_TRUE(revived->receive(1500ms));
    ASSERT_TRUE(waitForEvents(1));
    dispatch::RunLoop::runFor(50ms);
    EXPECT_EQ(actionsOf("6"), (std::vector<uint64_t>{2}));  // the same link: no event 5, no second 2
}

TEST_F(iOSUsbServiceTest, PayloadOverItsBoundClosesTheChannel) {
    struct Case {
        uint32_t type;
        uint32_t size;
    };
    uint32_t device = 10;
    // Each size is one byte over its bound: 16,777,217 for a type 202 unit, 65,537 for types 200
    // and 800.
    for (const auto& c : {Case{202, (16u << 20) + 1}, Case{200, (64u << 10) + 1}, Case{800, (64u << 10) + 1}}) {
        log::Capture capture;
        auto phone = plug(device);
        ASSERT_TRUE(phone);
        // Only the header is sent. The channel must close on the announced size, without waiting
        // for a payload that never comes.
        ASSERT_TRUE(phone->sendBytes(packHeader({1, c.type, 0, c.size})));
        EXPECT_TRUE(phone->waitForClose()) << c.type;
        EXPECT_EQ(capture.countContaining("over its bound"), 1u) << c.type;
        EXPECT_EQ(hub->connectCount(device), 1u) << c.type;
        // A new device number for each case, so that the connects of one case don't count in the
        // next.
        ++device;
    }
}

TEST_F(iOSUsbServiceTest, StartIsIdempotentAndTheDeviceConnectionStartsLater) {
    service->start();
    hub->setListening(8, true);
    hub->attach(8);
    ASSERT_TRUE(accept(8));
    // SetUp already started the service; a second start must not make a second entity for the same
    // device.
    EXPECT_EQ(service->entityCount(), 1u);
    EXPECT_TRUE(runUntil([] { return usbmux::ZQXDeviceConnection::singleton().isListening(); }, 2s));
    service->stop();
    service->stop();
    ASSERT_TRUE(waitForEvents(2));
    // Stopping ends the link of a device that is still attached, with one event 5 despite two
    // stops.
    EXPECT_EQ(actionsOf("8"), (std::vector<uint64_t>{2, 5}));
    hub->attach(9);  // the hub no longer reports to a stopped service
    EXPECT_EQ(service->entityCount(), 0u);
    service->start();
    hub->setListening(9, true);
    // Device 9 is attached anew, since its first attach went unreported; after a stop the service
    // can be started again and connects as before.
    hub->attach(9);
    EXPECT_TRUE(accept(9));
}
