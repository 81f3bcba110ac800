// SPDX-License-Identifier: GPL-3.0-or-later
// LAN discovery and the device registry against a test phone on loopback.
#include "sources/lan/DeviceManager.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/NotificationDefines.h"
#include "engine/adjust/AdjustMetadataWithDevice.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "sources/lan/DeviceManagerRegistry.h"
#include "sources/lan/LocalDevice.h"
#include "sources/capture/WebcamService.h"
#include "tests/sources/lan/LanTestSupport.h"
#include "tests/support/PhoneLink.h"

using namespace velorin;
using namespace velorin::testing;
using namespace std::chrono_literals;

namespace {

// Runs discovery and the device manager against sockets bound to different loopback addresses, so
// that each address acts as a separate phone. Datagrams sent to the discovery port come back as
// manager events, which the fixture stores in a list under a lock. Tests pump the main run loop
// until an expected count is reached and then check the list. In the other direction, calls on the
// manager are checked by the datagram the phone receives or the notification posted.
struct Message {
    DeviceMsgType type;
    DeviceRef device;
};

// The phone: one socket on the subnet's broadcast address for announcements,
// one on its own address 127.0.0.2 on the same port for unicast datagrams.
struct PhoneSockets {
    std::unique_ptr<PhoneUdp> own;
    std::unique_ptr<PhoneUdp> broadcast;
    PhoneSockets(const std::string& address = "127.0.0.2") {
        // Port 0 lets the system choose a port for the phone's own address, and the broadcast
        // socket then needs the same number. If that number is taken, the constructor throws,
        // broadcast stays null and the next attempt starts with a fresh port. The old own socket
        // is released only after its replacement is built.
        for (int attempt = 0; attempt < 20 && !broadcast; ++attempt) {
            own = std::make_unique<PhoneUdp>(address, 0);
            try {
                broadcast = std::make_unique<PhoneUdp>("127.0.0.255", own->port());
            } catch (const std::exception&) {
            }
        }
        if (!broadcast) throw std::runtime_error("no port for the phone");
    }
    uint16_t port() const { return own->port(); }
};

class DeviceManagerTest : public ::testing::Test {
protected:
    // The phone comes first because its port goes into the options as the peer port. The
    // discovery's own ports are 0, so the system chooses them and tests running side by side do
    // not collide; localPort() tells where to send.
    void SetUp() override {
        dispatch::setMainThread();
        phone = std::make_unique<PhoneSockets>();
        UdpDiscover::Options options;
        options.bindPort = 0;
        options.peerPort = phone->port();
        options.wireless.port = 0;
        discover = UdpDiscover::create(options);
        manager = DeviceManager::create(discover);
        token = manager->subscribe([this](DeviceMsgType type, const DeviceRef& device) {
            std::lock_guard lock(mutex);
            messages.push_back({type, device});
        });
    }
    // The manager goes before the discovery it was created with, and both go while the mutex and
    // list used by the subscriber still exist. A test may have reset the manager already; a second
    // reset does nothing.
    void TearDown() override {
        manager.reset();
        discover.reset();
    }
    // Returns a copy, so a test can examine the events without holding the lock while new ones
    // arrive.
    std::vector<Message> snapshot() {
        std::lock_guard lock(mutex);
        return messages;
    }
    // Counts over the whole test, not since the last call: after a second reply a test waits for
    // 2, not for 1 more.
    std::size_t countOf(DeviceMsgType type) {
        std::size_t n = 0;
        for (auto& m : snapshot()) n += m.type == type;
        return n;
    }
    void sendToComputer(PhoneUdp& from, const std::string& text) { from.send(text, "127.0.0.1", discover->localPort()); }

    std::unique_ptr<PhoneSockets> phone;
    std::shared_ptr<UdpDiscover> discover;
    std::shared_ptr<DeviceManager> manager;
    DeviceManager::Token token = 0;
    std::mutex mutex;
    std::vector<Message> messages;
};

TEST_F(DeviceManagerTest, AnnouncesOnceASecondWithTheExactText) {
    const std::string expected = "quadrell-camera-pc::" + LocalDevice::getDeviceName() + "::Mac";
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    std::atomic<bool> wrong{false};
    std::atomic<std::size_t> arrived{0};  // the main thread's view of arrivals
    // The listener blocks in receive while the main thread keeps the run loop turning. The
    // arrivals vector belongs to this thread until join; the main thread looks only at the atomic
    // count before that.
    std::thread listener([&] {
        while (arrivals.size() < 3) {
            auto datagram = phone->broadcast->receive(3000ms);
            // Three seconds without a datagram end the loop, so join returns even when no
            // announcement comes.
            if (!datagram) break;
            if (datagram->text != expected || datagram->sender != "127.0.0.1") wrong = true;
            arrivals.push_back(std::chrono::steady_clock::now());
            arrived = arrivals.size();
        }
    });
    dispatch::RunLoop::runUntil([&] { return arrived.load() >= 3; }, 4s);
    listener.join();
    ASSERT_EQ(arrivals.size(), 3u);
    EXPECT_FALSE(wrong);
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        auto gap = std::chrono::duration<double>(arrivals[i] - arrivals[i - 1]).count();
        // Each gap may lie between 0.75 and 1.25 seconds, which leaves room for scheduling delays.
        EXPECT_NEAR(gap, 1.0, 0.25);
    }
    EXPECT_EQ(discover->localIp(), std::optional<std::string>("127.0.0.1"));
    EXPECT_EQ(discover->getBroadIp(), std::optional<std::string>("127.0.0.255"));
}

TEST_F(DeviceManagerTest, ReplyListsThePhoneUntilMoreThanTwoSecondsOfSilence) {
    // The name ends at the next colon, so ":extra" is not part of it.
    sendToComputer(*phone->own, "quadrell-camera-m:Pixel Phone %s%n:extra");
    ASSERT_TRUE(runUntil([&] { return countOf(DeviceMsgType::add_device) == 1; }));
    auto added = snapshot().front().device;
    EXPECT_EQ(added->deviceName, "Pixel Phone %s%n");  // plain data, never a format
    EXPECT_EQ(added->ip, "127.0.0.2");
    EXPECT_EQ(added->connectWay, ConnectWay::wifi);
    EXPECT_FALSE(added->deviceId.has_value());
    ASSERT_TRUE(manager->contains("127.0.0.2"));
    EXPECT_GT((*manager->device("127.0.0.2"))->updateTime, 1.0e9);

    // A reply under a new name: the stored name stays, the event carries the new one.
    // The silence is timed from before the last reply leaves, so it never reads short.
    auto lastReply = std::chrono::steady_clock::now();
    sendToComputer(*phone->own, "quadrell-camera-m:Renamed");
    ASSERT_TRUE(runUntil([&] { return countOf(DeviceMsgType::add_device) == 2; }));
    EXPECT_EQ(snapshot().back().device->deviceName, "Renamed");
    EXPECT_EQ((*manager->device("127.0.0.2"))->deviceName, "Pixel Phone %s%n");

    ASSERT_TRUE(runUntil([&] { return countOf(DeviceMsgType::remove_device) == 1; }, 4s));
    // The lower limit catches a phone dropped too early, the upper one a phone kept too long after
    // it fell silent.
    double silent = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastReply).count();
    EXPECT_GT(silent, 2.0);
    EXPECT_LT(silent, 3.5);
    EXPECT_FALSE(manager->contains("127.0.0.2"));
}

TEST_F(DeviceManagerTest, IgnoresAnnouncementsMalformedRepliesAndForeignSenders) {
    log::Capture capture;
    PhoneUdp other("127.0.0.3");
    sendToComputer(other, "quadrell-camera-pc::someone::Mac");
    // The prefix is right but the name is empty, so no device is reported.
    sendToComputer(other, "quadrell-camera-m:::");
    // This and the next text are valid JSON of the wrong shape, an array and a numeric address.
    // They are dropped without the error line that text which is not JSON causes below.
    sendToComputer(other, "[1, 2]");
    sendToComputer(other, R"({"deviceName": "x", "IPv4": 7})");
    // 0xC0 0x80 is never valid UTF-8, so this datagram cannot be read as text.
    std::vector<uint8_t> invalid = {'q', 0xC0, 0x80};
    other.sendBytes(invalid, "127.0.0.1", discover->localPort());
    // Our own address is filtered as the sender after the first broadcast.
    discover->broadcast();
    PhoneUdp own("127.0.0.1");
    sendToComputer(own, "quadrell-camera-m:Self");
    // A good reply sent last marks the end: when it is listed, the earlier datagrams have had
    // their turn. The extra 100 ms lets a late event show up before the count is checked.
    sendToComputer(other, "quadrell-camera-m:Last");
    ASSERT_TRUE(runUntil([&] { return countOf(DeviceMsgType::add_device) == 1; }));
    dispatch::RunLoop::runFor(100ms);
    auto all = snapshot();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].device->deviceName, "Last");
    EXPECT_EQ(capture.countContaining("An error occurred: "), 0u);
    sendToComputer(other, "not json");
    ASSERT_TRUE(runUntil([&] { return capture.countContaining("An error occurred: ") == 1; }));
}

TEST_F(DeviceManagerTest, ConnectionRequestsReachEverySubscriberOnceAndMustNameTheirSender) {
    std::atomic<int> second{0};
    auto other = manager->subscribe([&](DeviceMsgType type, const DeviceRef&) {
        if (type == DeviceMsgType::request_webcam) ++second;
    });
    PhoneUdp phone3("127.0.0.3");
    sendToComputer(phone3, R"({"deviceName": "Spoof", "IPv4": "127.0.0.9"})");
    sendToComputer(*phone->own, R"({"deviceName": "Phone", "IPv4": "127.0.0.2"})");
    ASSERT_TRUE(runUntil([&] { return countOf(DeviceMsgType::request_webcam) == 1; }));
    // A repeat from the same phone and a request from another while one waits are ignored.
    sendToComputer(*phone->own, R"({"deviceName": "Phone", "IPv4": "127.0.0.2"})");
    sendToComputer(phone3, R"({"deviceName": "Three", "IPv4": "127.0.0.3"})");
    dispatch::RunLoop::runFor(200ms);
    auto all = snapshot();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].device->ip, "127.0.0.2");
    EXPECT_EQ(all[0].device->deviceName, "Phone");
    // Asking for a connection does not list the phone; that takes a discovery reply.
    EXPECT_FALSE(manager->contains("127.0.0.2"));
    EXPECT_EQ(second, 1);

    // The consent answers it: the next phone may ask.
    manager->sendConsent(all[0].device);
    auto consent = phone->own->receive();
    ASSERT_TRUE(consent);
    EXPECT_EQ(consent->text, "cebpjnxq-hqunch-ctqyb-zcesrd::9");
    sendToComputer(phone3, R"({"deviceName": "Three", "IPv4": "127.0.0.3"})");
    ASSERT_TRUE(runUntil([&] { return countOf(DeviceMsgType::request_webcam) == 2; }));
    // The callback refers to a local counter, and the manager outlives this test body until
    // TearDown, so the subscription must end here.
    manager->unsubscribe(other);
    EXPECT_EQ(second, 2);
}

TEST_F(DeviceManagerTest, RemoteWebcamRequestNamesThisComputer) {
    WebcamService::shared().setDeviceManager(manager);
    WebcamService::shared().requestRemoteWebcam(nullptr);  // no device: nothing
    WebcamService::shared().requestRemoteWebcam(
        std::make_shared<Device>("Phone", "127.0.0.2", std::nullopt, 0.0, ConnectWay::wifi, true));
    auto datagram = phone->own->receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->text, "quadrell-camera-request-webcam::" + UdpDiscover::getMacName());
    // Two calls, one datagram: the silence shows that the call with no device sent nothing.
    EXPECT_FALSE(phone->own->receive(200ms));
    // The service is shared across the program, so it must not be left pointing at this test's
    // manager.
    WebcamService::shared().setDeviceManager(nullptr);
}

TEST_F(DeviceManagerTest, CameraRequestGoesToWifiDevicesOnly) {
    // The wifi device comes last, so a datagram wrongly sent for usb or none would be read first,
    // and the right one would then break the silence checked at the end.
    for (ConnectWay way : {ConnectWay::usb, ConnectWay::none, ConnectWay::wifi}) {
        auto device = std::make_shared<Device>("Phone", "127.0.0.2", std::nullopt, 0.0, way, true);
        manager->sendMessage(device, DeviceManager::cameraRequest, std::make_shared<RequestWebcam>());
    }
    auto datagram = phone->own->receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->text, "quadrell-camera-request-webcam::" + LocalDevice::getDeviceName());
    EXPECT_FALSE(phone->own->receive(200ms));
}

TEST_F(DeviceManagerTest, AdjustKindPostsTheNotificationSynchronously) {
    std::vector<AdjustMetadataWithDeviceRef> seen;
    auto observer = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::commonAdjust, nullptr, [&](const notify::Notification& n) {
            // The pointer form of any_cast gives null for another type instead of throwing, so
            // foreign payloads are passed over.
            if (auto p = std::any_cast<AdjustMetadataWithDeviceRef>(&n.object)) seen.push_back(*p);
        });
    auto device = std::make_shared<Device>("Phone", "127.0.0.2", std::string("127.0.0.2"), 0.0, ConnectWay::wifi, true);
    auto meta = std::make_shared<AdjustMetadata>();
    manager->sendMessage(device, DeviceManager::adjust, meta);
    // A payload that is not metadata, and then the unknown kind 7, must post nothing; only the
    // first call counts.
    manager->sendMessage(device, DeviceManager::adjust, std::string("not metadata"));
    manager->sendMessage(device, 7, meta);
    // The observer is removed without the run loop having turned, so a notification posted later
    // would be missed and the count would fail.
    notify::NotificationCenter::defaultCenter().removeObserver(observer);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->device, device);
    EXPECT_EQ(seen[0]->metaData, meta);
}

// The adjust chain reaches phones through the registry interface: one
// notification per setting, with the device record built from the link id.
TEST_F(DeviceManagerTest, ChainRegistrySendsSettingsAsAdjustMessages) {
    std::vector<AdjustMetadataWithDeviceRef> seen;
    auto observer = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::commonAdjust, nullptr, [&](const notify::Notification& n) {
            if (auto p = std::any_cast<AdjustMetadataWithDeviceRef>(&n.object)) seen.push_back(*p);
        });
    DeviceManagerRegistry::install(manager);
    auto meta = std::make_shared<AdjustMetadata>();
    DeviceRegistry::shared()->sendAdjustMetadata("127.0.0.9", meta);
    // Null metadata is dropped before any notification is posted.
    DeviceRegistry::shared()->sendAdjustMetadata("127.0.0.9", nullptr);
    manager.reset();  // a registry that is gone sends nothing
    DeviceRegistry::shared()->sendAdjustMetadata("127.0.0.9", meta);
    // The registry is shared too, so it is cleared before the next test runs.
    DeviceRegistry::setShared(nullptr);
    notify::NotificationCenter::defaultCenter().removeObserver(observer);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->metaData, meta);
    // The link id fills both the address and the device id. Nothing else is known about the phone,
    // so the name is empty, the connect way none and the time 0.
    const Device& device = *seen[0]->device;
    EXPECT_EQ(device.ip, "127.0.0.9");
    EXPECT_EQ(device.deviceId, std::optional<std::string>("127.0.0.9"));
    EXPECT_EQ(device.deviceName, "");
    EXPECT_EQ(device.connectWay, ConnectWay::none);
    EXPECT_EQ(device.updateTime, 0.0);
    EXPECT_TRUE(device.allow);
}

TEST_F(DeviceManagerTest, ReplayListsStoredDevicesOnTheCallersThread) {
    manager->replayDevices();
    EXPECT_TRUE(snapshot().empty());
    sendToComputer(*phone->own, "quadrell-camera-m:Phone");
    ASSERT_TRUE(runUntil([&] { return countOf(DeviceMsgType::add_device) == 1; }));
    // The count is read right after the call, with no run loop turn between: the stored phone's
    // one event becomes 2 at once.
    manager->replayDevices();
    EXPECT_EQ(countOf(DeviceMsgType::add_device), 2u);
}

TEST(AdjustMetadataTest, IntegerLabelFollowsThePhoneRule) {
    struct Case {
        AdjustLabel label;
        int64_t expected;
    } cases[] = {{AdjustLabel{}, 0},  {int64_t{42}, 42}, {3.9f, 3}, {-3.9f, -3}, {int64_t{1}, 1},
                 {int64_t{0}, 0},     {std::string("17px"), 17}, {std::string("x"), 0}};
    // Floats are cut toward zero, so -3.9 gives -3 and not -4. Text counts by its leading digits,
    // "17px" as 17 and "x" as 0, and an unset label is 0.
    for (auto& c : cases) {
        AdjustMetadata meta;
        meta.setAdjustLabel(c.label);
        EXPECT_EQ(meta.integerLabel(), c.expected);
    }
}

}  // namespace
