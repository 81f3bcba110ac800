// SPDX-License-Identifier: GPL-3.0-or-later
// The chooser lists without views: the phone list fed by a device registry
// on free ports (test phones on 127.0.0.2 and up answer its announcements),
// the one-list slot, the local camera list over a scripted device list, and
// what each item's pick posts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "home/LocalCamViewModel.h"
#include "home/PhoneCamViewModel.h"
#include "home/PhoneListSlot.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "sources/capture/CaptureDevices.h"
#include "sources/lan/DeviceManager.h"
#include "sources/usb/AdbServer.h"
#include "tests/home/HomeFixture.h"
#include "tests/home/SelectSourceCatcher.h"

using namespace velorin;
using namespace velorin::testing;
using namespace std::chrono_literals;

namespace {

DeviceRef phoneDevice(const std::string& name, const std::string& ip) {
    return std::make_shared<Device>(name, ip, std::nullopt, 0.0, ConnectWay::wifi, true);
}

std::vector<std::string> addresses(const PhoneCamViewModel& list) {
    std::vector<std::string> out;
    for (const auto& item : list.phoneCameras()) out.push_back(item->monikerString.value_or("?"));
    return out;
}

// The fixture's registry made up front; the lists follow it.
class PhoneListTest : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        manager = DeviceManager::create(discover);
        PhoneListSlot::shared().setRegistry([this] { return manager; });
    }
    void TearDown() override {
        PhoneListSlot::shared().setRegistry(nullptr);
        drain();
        HomeFixture::TearDown();
    }
    // A test phone's answer to the registry's announcement.
    void reply(PhoneUdp& from, const std::string& name) { sendToComputer(from, "quadrell-camera-m:" + name); }
    // Shows a list as a chooser does: installed, then refreshed.
    PhoneCamViewModelRef shown(PhoneCamViewModelRef list = PhoneCamViewModel::create()) {
        PhoneListSlot::shared().install(list);
        list->refresh();
        return list;
    }
};

TEST_F(PhoneListTest, ANewListIsEmptyWithoutTheNotFoundFlag) {
    auto list = PhoneCamViewModel::create();
    EXPECT_TRUE(list->phoneCameras().empty());
    EXPECT_FALSE(list->showNoPhoneCam());
}

TEST_F(PhoneListTest, RepliesFromTheNetworkListEachAddressOnceWithTheFixedLook) {
    auto list = shown();
    EXPECT_TRUE(list->showNoPhoneCam());
    auto second = std::make_unique<PhoneUdp>("127.0.0.3", phone->port());
    // Replies repeat every second; the same name at another address is another phone;
    // a new name at a listed address keeps the first.
    for (int i = 0; i < 3; ++i) reply(*phone, "Anna's phone");
    reply(*second, "Anna's phone");
    reply(*phone, "Renamed");
    ASSERT_TRUE(runUntil([&] { return list->phoneCameras().size() == 2 && !list->showNoPhoneCam(); }));
    dispatch::RunLoop::runFor(100ms);
    ASSERT_EQ(addresses(*list), (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
    for (const auto& item : list->phoneCameras()) {
        EXPECT_EQ(item->cameraName, "Anna's phone");
        EXPECT_EQ(item->des, "iOS");
        EXPECT_EQ(item->thumbnailUrl, "im_app");
        EXPECT_FALSE(item->android);
        EXPECT_EQ(item->connectWay, ConnectWay::wifi);
        EXPECT_FALSE(item->selected());
        EXPECT_EQ(item->cameraId.size(), 36u);
    }
    EXPECT_NE(list->phoneCameras()[0]->cameraId, list->phoneCameras()[1]->cameraId);
}

TEST_F(PhoneListTest, ListCases) {
    struct Case {
        const char* what;
        std::vector<std::pair<char, const char*>> steps;  // '+' add, '-' remove an address
        std::vector<std::string> listed;
        bool notFound;
    };
    const std::vector<Case> cases = {
        {"a repeated add", {{'+', "10.0.0.1"}, {'+', "10.0.0.1"}}, {"10.0.0.1"}, false},
        {"removal from the middle", {{'+', "10.0.0.1"}, {'+', "10.0.0.2"}, {'+', "10.0.0.3"}, {'-', "10.0.0.2"}},
         {"10.0.0.1", "10.0.0.3"}, false},
        {"the last one removed", {{'+', "10.0.0.1"}, {'-', "10.0.0.1"}}, {}, true},
        {"an address not listed", {{'+', "10.0.0.1"}, {'-', "10.0.0.9"}}, {"10.0.0.1"}, false},
        {"a phone after the list emptied", {{'+', "10.0.0.1"}, {'-', "10.0.0.1"}, {'+', "10.0.0.2"}}, {"10.0.0.2"},
         false},
    };
    for (const auto& c : cases) {
        auto list = PhoneCamViewModel::create();
        for (const auto& [op, ip] : c.steps) {
            if (op == '+') list->handleDeviceMsg(DeviceMsgType::add_device, phoneDevice("Phone", ip));
            else list->handleDeviceMsg(DeviceMsgType::remove_device, phoneDevice("", ip));
            drain();  // the flag of an add arrives through the main queue
        }
        // Consent requests and allow messages are the controller's.
        list->handleDeviceMsg(DeviceMsgType::request_webcam, phoneDevice("B", "10.0.0.7"));
        list->handleDeviceMsg(DeviceMsgType::allow_webcam, phoneDevice("C", "10.0.0.8"));
        drain();
        EXPECT_EQ(addresses(*list), c.listed) << c.what;
        EXPECT_EQ(list->showNoPhoneCam(), c.notFound) << c.what;
    }
}

TEST_F(PhoneListTest, RefreshReplaysTheKnownPhonesIntoTheInstalledListOnly) {
    // None known: empty and not found.
    auto empty = shown();
    EXPECT_TRUE(empty->phoneCameras().empty());
    EXPECT_TRUE(empty->showNoPhoneCam());

    std::vector<std::unique_ptr<PhoneUdp>> phones;
    for (const char* ip : {"127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
        phones.push_back(std::make_unique<PhoneUdp>(ip, phone->port()));
        reply(*phones.back(), std::string("Phone ") + ip);
    }
    ASSERT_TRUE(runUntil([&] { return empty->phoneCameras().size() == 3; }));
    // The registry's own order of a replay.
    std::vector<std::string> replayOrder;
    auto token = manager->subscribe([&](DeviceMsgType, const DeviceRef& d) { replayOrder.push_back(d->ip); });
    manager->replayDevices();
    manager->unsubscribe(token);

    auto list = PhoneCamViewModel::create();
    list->refresh();  // not installed: the replay fills nothing
    EXPECT_TRUE(list->phoneCameras().empty());
    EXPECT_TRUE(list->showNoPhoneCam());
    shown(list);
    EXPECT_EQ(addresses(*list), replayOrder);  // at once, before any reply
    EXPECT_FALSE(list->showNoPhoneCam());
    // A second refresh rebuilds rather than appends.
    list->refresh();
    EXPECT_EQ(list->phoneCameras().size(), 3u);
}

// Whether Android phones can connect over USB follows the adb server: a
// list made before the start that left no server says why, in the server's
// words, until a server answers on adb's port.
TEST_F(PhoneListTest, AListSaysWhileAndroidPhonesCannotConnectOverUsb) {
    FakeAdb adb("[ \"$1\" = start-server ] && echo 'error: port 5037 is taken' >&2; exit 0");
    KRCommandManager commands;
    commands.setAdbPath(adb.path);
    std::atomic<bool> answering{false};
    AdbServer server(
        commands, [&] { return answering ? AdbServer::Found::daemon : AdbServer::Found::none; },
        {.portFreeWait = 50ms, .retryPause = 10ms, .starts = 2});
    auto list = PhoneCamViewModel::create();
    server.restart();
    ASSERT_TRUE(server.failure());
    const std::string failure = *server.failure();
    EXPECT_NE(failure.find("(adb said: error: port 5037 is taken)"), std::string::npos) << failure;
    ASSERT_TRUE(runUntil([&] { return list->androidUsbFailure() == failure; })) << list->androidUsbFailure();
    EXPECT_TRUE(server.checkAgain());
    drain();
    EXPECT_EQ(list->androidUsbFailure(), failure) << "none answers yet";

    answering = true;
    EXPECT_FALSE(server.checkAgain());
    ASSERT_TRUE(runUntil([&] { return list->androidUsbFailure().empty(); }));
}

TEST_F(PhoneListTest, AnAddFromAnotherThreadWaitsForTheMainQueue) {
    auto list = PhoneCamViewModel::create();
    std::thread([&] { list->addDevice(phoneDevice("Worker", "10.0.0.1")); }).join();
    EXPECT_TRUE(list->phoneCameras().empty());
    drain();
    EXPECT_EQ(addresses(*list), (std::vector<std::string>{"10.0.0.1"}));
    EXPECT_FALSE(list->showNoPhoneCam());
}

TEST_F(PhoneListTest, ASilentPhoneExpiresAndTheNotFoundFlagComesBack) {
    auto list = shown();
    reply(*phone, "Anna's phone");
    ASSERT_TRUE(runUntil([&] { return list->phoneCameras().size() == 1 && !list->showNoPhoneCam(); }));
    // No more replies: the registry's expiry removes it after two to three seconds.
    ASSERT_TRUE(runUntil([&] { return list->phoneCameras().empty(); }, 5s));
    EXPECT_TRUE(list->showNoPhoneCam());
}

// Counts the messages that reach a list.
class CountingList : public PhoneCamViewModel {
public:
    static std::shared_ptr<CountingList> make(std::shared_ptr<std::atomic<int>> counter) {
        auto list = std::shared_ptr<CountingList>(new CountingList);
        list->counter = std::move(counter);
        return list;
    }
    void addDevice(const DeviceRef& device) override {
        ++*counter;
        PhoneCamViewModel::addDevice(device);
    }
    std::shared_ptr<std::atomic<int>> counter;
};

TEST_F(PhoneListTest, OnlyTheListShownLastFollowsTheRegistryAndItKeepsFollowingWhenClosed) {
    auto first = shown();
    auto second = shown();
    reply(*phone, "Anna's phone");
    ASSERT_TRUE(runUntil([&] { return second->phoneCameras().size() == 1; }));
    dispatch::RunLoop::runFor(50ms);
    EXPECT_TRUE(first->phoneCameras().empty());
    EXPECT_EQ(PhoneListSlot::shared().installed(), second);

    // Fifty openings with new lists, each dropped by its view: the last is
    // held by the slot, and each message reaches one list once.
    auto counter = std::make_shared<std::atomic<int>>(0);
    std::weak_ptr<PhoneCamViewModel> last;
    for (int i = 0; i < 50; ++i) {
        auto list = CountingList::make(counter);
        shown(list);
        last = list;
    }
    ASSERT_FALSE(last.expired());  // the slot holds it after its chooser let it go
    *counter = 0;
    manager->replayDevices();
    EXPECT_EQ(counter->load(), 1);
    EXPECT_EQ(last.lock()->phoneCameras().size(), 1u);
    // The earlier lists are gone, the slot let them go.
    EXPECT_EQ(first.use_count(), 1);
}

TEST_F(PhoneListTest, PickingAPhonePostsOneSelectSourceAndChangesNoMark) {
    SelectSourceCatcher catcher;
    auto list = PhoneCamViewModel::create();
    list->addDevice(phoneDevice("Anna's phone", "127.0.0.2"));
    list->addDevice(phoneDevice("Ben's phone", "127.0.0.3"));
    drain();
    list->phoneCameras()[0]->select();
    PhoneCameraItem{}.select();  // no address: nothing
    ASSERT_EQ(catcher.posted.size(), 1u);
    const auto& choice = *catcher.posted[0];
    EXPECT_EQ(choice.sourceId, "127.0.0.2");
    EXPECT_EQ(choice.sourceType, WebcamType::phone);
    ASSERT_TRUE(choice.device);
    EXPECT_EQ(choice.device->ip, "127.0.0.2");
    EXPECT_EQ(choice.device->deviceId, "127.0.0.2");
    EXPECT_EQ(choice.device->deviceName, "");
    EXPECT_EQ(choice.device->updateTime, 0.0);
    EXPECT_TRUE(choice.device->allow);
    EXPECT_EQ(choice.device->connectWay, ConnectWay::wifi);
    for (const auto& item : list->phoneCameras()) EXPECT_FALSE(item->selected());
}

// ---- the local cameras ---------------------------------------------------------

avfoundation::CaptureDeviceRef camera(const std::string& name, const std::string& uid) {
    auto device = std::make_shared<avfoundation::CaptureDevice>();
    device->localizedName = name;
    device->uniqueID = uid;
    return device;
}

class LocalListTest : public ::testing::Test {
protected:
    void SetUp() override { dispatch::setMainThread(); }
    void TearDown() override { CaptureDevices::setVideoLister(nullptr); }
    void offer(std::vector<avfoundation::CaptureDeviceRef> devices) {
        CaptureDevices::setVideoLister([devices] { return devices; });
    }
};

TEST_F(LocalListTest, DeviceNamesToPictures) {
    const std::pair<const char*, const char*> cases[] = {
        {"mmhmm", "im_camera_mmhmm"},
        {"OBS Virtual Camera", "im_camera_obs"},
        {"obs virtual camera", "im_camera_noiphone"},  // the test is case-sensitive
        {"mmhmm OBS", "im_camera_mmhmm"},              // the first match decides
        {"epoccam", "m_camera_epoccam"},
        {"EpocCam", "im_camera_noiphone"},
        {"XSplit VCam", "im_camera_vcam"},
        {"ManyCam", "im_camera_many"},
        {"soom", "im_camera_soom"},
        {"spotlight", "im_camera_spotlight"},
        {"Integrated Webcam", "im_camera_noiphone"},
    };
    for (const auto& [name, asset] : cases) {
        LocalCameraItem item;
        LocalCamViewModel::iconForDevice(item, name);
        EXPECT_EQ(item.thumbnailUrl, asset) << name;
    }
}

TEST_F(LocalListTest, RefreshListsTheDevicesButOurOwnAndRebuildsEachTime) {
    LocalCamViewModel model;
    EXPECT_TRUE(model.localCameras().empty());
    offer({camera("Velorin IO", "velorin-io"), camera("Integrated Webcam", "usb-1"), camera("OBS Virtual Camera", "obs"),
           camera("My Velorin camera", "other")});
    model.refresh();
    model.refresh();  // rebuilt, not appended
    ASSERT_EQ(model.localCameras().size(), 2u);
    const auto& first = *model.localCameras()[0];
    EXPECT_EQ(first.cameraName, "Integrated Webcam");
    EXPECT_EQ(first.monikerString, "usb-1");
    EXPECT_EQ(first.thumbnailUrl, "im_camera_noiphone");
    EXPECT_FALSE(first.selected());
    EXPECT_EQ(model.localCameras()[1]->monikerString, "obs");
    EXPECT_NE(first.cameraId, model.localCameras()[1]->cameraId);

    // Only our own virtual camera: an empty list.
    offer({camera("Velorin IO", "velorin-io")});
    model.refresh();
    EXPECT_TRUE(model.localCameras().empty());
}

TEST_F(LocalListTest, PickingACameraPostsTypeNineWithItsUniqueId) {
    SelectSourceCatcher catcher;
    offer({camera("Integrated Webcam", "usb-1")});
    LocalCamViewModel model;
    model.refresh();
    model.localCameras()[0]->select();
    ASSERT_EQ(catcher.posted.size(), 1u);
    EXPECT_EQ(catcher.posted[0]->sourceId, "usb-1");
    EXPECT_EQ(catcher.posted[0]->sourceType, WebcamType::local);
    EXPECT_FALSE(catcher.posted[0]->device);
    EXPECT_FALSE(model.localCameras()[0]->selected());
}

}  // namespace
