// SPDX-License-Identifier: GPL-3.0-or-later
// Android phones on USB: monitor reports become notifications, and each
// plugged-in phone gets the adb sequence, run by a fake adb.
#include "sources/usb/AndroidPortReversal.h"

#include <gtest/gtest.h>

#include "core/NotificationDefines.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/notify/NotificationCenter.h"
#include "sources/usb/AndroidUsbConnect.h"
#include "sources/usb/KRCommandManager.h"
#include "sources/lan/LinkAdmission.h"
#include "tests/sources/usb/FakeAdb.h"

using namespace velorin;
using namespace velorin::testing;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using android::UsbRecord;

namespace {

// The record sits one level below the device: for "/devices/usb1/1-1" its path is
// "/devices/usb1/1-1/1-1:1.1", and the device path goes along as the parent. The 0xff, 0x42, 0x01
// triple is the class, subclass and protocol by which an adb interface is known.
UsbRecord adbInterface(UsbRecord::Action action, const std::string& device) {
    return {action, device + "/1-1:1.1", "usb_interface", device, 0xff, 0x42, 0x01};
}

std::vector<Args> sequence(const std::string& serial, int port) {
    std::string p = std::to_string(port);
    return {{"-s", serial, "shell", "am", "force-stop", "com.quadrell.velorin"},
            {"-s", serial, "reverse", "--remove", "tcp:" + p},
            {"-s", serial, "reverse", "tcp:" + p, "tcp:26684"},
            {"-s", serial, "shell", "am", "start", "-n", "com.quadrell.velorin/.MainActivity", "-d",
             "camera:127.0.0.1:" + p}};
}

bool admitsLoopback(LinkAdmission& admission) {
    std::string why;
    return admission.admits("127.0.0.1", why);
}

}  // namespace

TEST(AndroidPortReversal, TwoPlugsGetTheSequenceOnPorts51001And51002) {
    dispatch::setMainThread();
    FakeAdb adb;
    KRCommandManager commands;
    commands.setAdbPath(adb.path);
    auto admission = std::make_shared<LinkAdmission>();
    auto reversal = AndroidPortReversal::create(commands, admission, {20ms});
    // Started twice here, as the connect is below: the exact lists of calls and posts further down
    // would show any step done double.
    reversal->start();
    reversal->start();

    // The monitor's lookup captures this map by reference, so the map is declared before the
    // connect and outlives it.
    std::map<std::string, std::string> serials{{"/devices/usb1/1-1", "R58M41ABCDE"}, {"/devices/usb1/1-2", "emulator-5554"}};
    AndroidUsbConnect connect(std::make_unique<android::KRAndroidMonitor>(
                                  [&](const std::string& path) { return serials[path]; }),
                              commands);
    ASSERT_TRUE(adb.waitForCalls(2));  // the adb server restart, in the background
    // Waiting for both server commands before any plug fixes their place at the head of the log;
    // otherwise they could mix with the phones' sequences.
    EXPECT_EQ(adb.calls(), (std::vector<Args>{{"kill-server"}, {"start-server"}}));

    // The controller's part: every connected phone is handed on.
    std::vector<std::string> posted;
    auto connected = notify::NotificationCenter::defaultCenter().addObserver(
        AndroidUsbNotifications::connected, nullptr, [&](const notify::Notification& n) {
            auto serial = std::any_cast<std::string>(n.object);
            posted.push_back("+" + serial);
            reversal->connectAndroidDevice(serial);
        });
    auto disconnected = notify::NotificationCenter::defaultCenter().addObserver(
        AndroidUsbNotifications::disconnected, nullptr,
        [&](const notify::Notification& n) { posted.push_back("-" + std::any_cast<std::string>(n.object)); });
    connect.start();
    connect.start();
    EXPECT_TRUE(connect.isMonitoring());
    EXPECT_FALSE(admitsLoopback(*admission));

    connect.monitor().handle(adbInterface(UsbRecord::Action::add, "/devices/usb1/1-1"));
    connect.monitor().handle(adbInterface(UsbRecord::Action::add, "/devices/usb1/1-2"));
    reversal->waitUntilIdle();
    // The whole log is compared, so the two sequences must run one after the other in plug order,
    // not interleaved, and nothing else may call adb.
    auto expected = std::vector<Args>{{"kill-server"}, {"start-server"}};
    for (auto& call : sequence("R58M41ABCDE", 51001)) expected.push_back(call);
    for (auto& call : sequence("emulator-5554", 51002)) expected.push_back(call);
    EXPECT_EQ(adb.calls(), expected);
    // The port handed out last, not the first phone's.
    EXPECT_EQ(reversal->androidRemotePort(), 51002);
    EXPECT_EQ(reversal->activeReversals(), 2u);
    EXPECT_TRUE(admitsLoopback(*admission));

    // Loopback links stay admitted while one reversal is left.
    connect.monitor().handle({UsbRecord::Action::remove, "/devices/usb1/1-1", "usb_device", "", -1, -1, -1});
    // The first phone leaves by the record of the whole device, which has no parent and no
    // interface numbers; the second leaves by its interface record. Either form has to end the
    // reversal.
    EXPECT_EQ(reversal->activeReversals(), 1u);
    EXPECT_TRUE(admitsLoopback(*admission));
    connect.monitor().handle(adbInterface(UsbRecord::Action::remove, "/devices/usb1/1-2"));
    EXPECT_EQ(reversal->activeReversals(), 0u);
    EXPECT_FALSE(admitsLoopback(*admission));
    EXPECT_EQ(posted, (std::vector<std::string>{"+R58M41ABCDE", "+emulator-5554", "-R58M41ABCDE", "-emulator-5554"}));

    connect.stop();
    connect.stop();
    EXPECT_FALSE(connect.isMonitoring());
    // The handlers hold references to this test's locals, and the notification center outlives
    // them, so both go before the test returns.
    notify::NotificationCenter::defaultCenter().removeObserver(connected);
    notify::NotificationCenter::defaultCenter().removeObserver(disconnected);
}

TEST(AndroidPortReversal, WedgedAdbIsKilledAtItsTimeOutOffTheMainThread) {
    dispatch::setMainThread();
    // The call is logged before the script's body hangs, so it still counts. With exec the sleep
    // takes the shell's place, and killing that one process leaves no sleep behind.
    FakeAdb adb(R"(case "$*" in *force-stop*) exec sleep 30 ;; esac)");
    KRCommandManager commands;
    commands.setAdbPath(adb.path);
    commands.setTimeout(300ms);
    auto admission = std::make_shared<LinkAdmission>();
    auto reversal = AndroidPortReversal::create(commands, admission, {0ms});

    auto start = std::chrono::steady_clock::now();
    reversal->connectAndroidDevice("R58M");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);  // the caller never waits
    ASSERT_TRUE(adb.waitForCalls(1));
    EXPECT_EQ(adb.calls().size(), 1u);  // adb still hangs in force-stop
    reversal->waitUntilIdle();
    // Far below the 30 s sleep, so only the kill at 300 ms can have ended the first step.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(adb.calls(), sequence("R58M", 51001));  // the steps after the killed one still ran
    EXPECT_TRUE(admitsLoopback(*admission));
}

TEST(AndroidPortReversal, FailedReversalOrAPhoneGoneMeanwhileAdmitsNothing) {
    dispatch::setMainThread();
    // Only the step that sets up the reversal fails: "reverse tcp:51001 tcp:26684" matches the
    // pattern, while in "reverse --remove tcp:51001" the option stands between the two words.
    FakeAdb adb(R"(case "$*" in *"reverse tcp:"*) echo "error: device unauthorized" >&2; exit 1 ;; esac)");
    KRCommandManager commands;
    commands.setAdbPath(adb.path);
    auto admission = std::make_shared<LinkAdmission>();
    auto reversal = AndroidPortReversal::create(commands, admission, {0ms});
    reversal->connectAndroidDevice("R58M");
    reversal->waitUntilIdle();
    // The app is still started after the failed reversal; what the failure changes is the count
    // and the admission.
    EXPECT_EQ(adb.calls().size(), 4u);
    EXPECT_EQ(reversal->activeReversals(), 0u);
    EXPECT_FALSE(admitsLoopback(*admission));

    // Unplugged during the pause: the sequence runs, nothing stays admitted.
    FakeAdb working;
    // From here the same command manager runs the second fake adb, whose log starts empty.
    commands.setAdbPath(working.path);
    auto slow = AndroidPortReversal::create(commands, admission, {200ms});
    slow->connectAndroidDevice("R58M");
    slow->deviceRemoved("R58M");
    slow->waitUntilIdle();
    EXPECT_EQ(working.calls().size(), 4u);
    EXPECT_EQ(slow->activeReversals(), 0u);
    EXPECT_FALSE(admitsLoopback(*admission));
}
