// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/android/AndroidDeviceTracker.h"
#include "platform/android/KRAndroidMonitor.h"

using namespace velorin::android;
using Action = UsbRecord::Action;

namespace {

// Feeds hand-made USB records to the device tracker and to the monitor, and checks when a phone is
// reported. The tracker keeps state from record to record: an adb interface that arrives makes it
// read the serial and report the phone, and the first removal of that interface or of its device
// reports the phone again. The monitor passes such reports to its connected and disconnected
// blocks until it is cleaned up. The two text parsers for interface numbers are checked apart from
// both.
const std::string kPhone = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";

// The "1-2" in the interface's own path is the same for whatever device is given; the device's
// path is also passed as a field of its own.
UsbRecord interface(Action action, const std::string& device, int cls, int sub, int proto, const std::string& n = "1.0") {
    return {action, device + "/1-2:" + n, "usb_interface", device, cls, sub, proto};
}
// A device record has no interface numbers; they are -1, the value parseDescriptor() gives for
// text it cannot read.
UsbRecord device(Action action, const std::string& path) { return {action, path, "usb_device", "", -1, -1, -1}; }

struct Step {
    const char* what;
    UsbRecord record;
    const char* reported;  // the serial reported, nullptr for nothing
};

}  // namespace

TEST(AndroidDeviceTracker, ReportsEachPhoneOnceByItsAdbInterface) {
    std::map<std::string, std::string> serials{{kPhone, "R58M41ABCDE"}, {"/devices/usb1/1-3", ""}};
    std::map<std::string, int> reads;
    // Counts the reads for each path, so the test can also tell that a serial was not read again.
    // A path missing from the map gives an empty serial.
    AndroidDeviceTracker tracker([&](const std::string& path) {
        ++reads[path];
        return serials[path];
    });
    // The steps share one tracker, so their order matters. The phone is reported at its adb
    // interface, not when that is bound again; once the device's removal has been reported, the
    // interface's own removal says nothing. The last two steps plug it in again and take away the
    // interface alone, which is enough to report it gone.
    const std::vector<Step> steps{
        {"the device record itself", device(Action::add, kPhone), nullptr},
        {"an MTP interface", interface(Action::add, kPhone, 0x06, 0x01, 0x01, "1.0"), nullptr},
        {"the adb interface", interface(Action::add, kPhone, 0xff, 0x42, 0x01, "1.1"), "R58M41ABCDE"},
        {"the adb interface bound again", interface(Action::add, kPhone, 0xff, 0x42, 0x01, "1.1"), nullptr},
        {"fastboot (protocol 3)", interface(Action::add, "/devices/usb1/1-4", 0xff, 0x42, 0x03), nullptr},
        {"a vendor interface", interface(Action::add, "/devices/usb1/1-5", 0xff, 0xff, 0x00), nullptr},
        {"mass storage", interface(Action::add, "/devices/usb1/1-6", 0x08, 0x06, 0x50), nullptr},
        {"an adb interface without serial", interface(Action::add, "/devices/usb1/1-3", 0xff, 0x42, 0x01), nullptr},
        {"the MTP interface going", interface(Action::remove, kPhone, 0x06, 0x01, 0x01, "1.0"), nullptr},
        {"the device going", device(Action::remove, kPhone), "R58M41ABCDE"},
        {"the adb interface going after it", interface(Action::remove, kPhone, 0xff, 0x42, 0x01, "1.1"), nullptr},
        {"an unknown device going", device(Action::remove, "/devices/usb1/1-9"), nullptr},
        {"the phone plugged in again", interface(Action::add, kPhone, 0xff, 0x42, 0x01, "1.1"), "R58M41ABCDE"},
        {"only its adb interface going", interface(Action::remove, kPhone, 0xff, 0x42, 0x01, "1.1"), "R58M41ABCDE"},
    };
    for (const auto& step : steps) {
        auto found = tracker.handle(step.record);
        if (step.reported) {
            ASSERT_TRUE(found) << step.what;
            EXPECT_EQ(found->uuid, step.reported) << step.what;
            // The path reported is the device's, not that of the interface that led to it.
            EXPECT_EQ(found->devpath, kPhone) << step.what;
        } else {
            EXPECT_FALSE(found) << step.what;
        }
    }
    // Read once per plug, never for a device already known, never on removal.
    EXPECT_EQ(reads[kPhone], 2);
    // The adb interface without a serial was never removed, yet it is not counted either.
    EXPECT_EQ(tracker.deviceCount(), 0u);
}

TEST(AndroidDeviceTracker, DescriptorTexts) {
    struct Case {
        std::string text;
        int value;
    };
    // Exactly two hex digits count, in either case and with a newline allowed after them: "42\n"
    // gives 66, while "f" and "100" give -1.
    for (const auto& c : std::vector<Case>{{"ff", 255}, {"42\n", 0x42}, {"01", 1}, {"FF", 255}, {"", -1}, {"f", -1},
                                           {"0x1", -1}, {"zz", -1}, {"100", -1}})
        EXPECT_EQ(parseDescriptor(c.text), c.value) << c.text;

    struct Property {
        std::string text;
        bool ok;
        int cls, sub, proto;
    };
    // Unlike the texts above these numbers are decimal: three of them, each at most 255, so 256
    // fails.
    for (const auto& p : std::vector<Property>{{"255/66/1", true, 255, 66, 1},
                                               {"8/6/80", true, 8, 6, 80},
                                               {"255/66", false, 0, 0, 0},
                                               {"255/66/1/2", false, 0, 0, 0},
                                               {"256/66/1", false, 0, 0, 0},
                                               {"a/b/c", false, 0, 0, 0},
                                               {"//", false, 0, 0, 0}}) {
        // None of the expected numbers is -7, so a parse that claims success without writing a
        // number would be noticed.
        int cls = -7, sub = -7, proto = -7;
        EXPECT_EQ(parseInterfaceProperty(p.text, cls, sub, proto), p.ok) << p.text;
        if (p.ok) {
            EXPECT_EQ(std::vector<int>({cls, sub, proto}), std::vector<int>({p.cls, p.sub, p.proto})) << p.text;
        }
    }
}

TEST(KRAndroidMonitor, BlocksGetArrivalsAndDeparturesUntilCleanedUp) {
    // Gives the same serial for any path, so the log depends on the records alone.
    KRAndroidMonitor monitor([](const std::string&) { return std::string("emulator-5554"); });
    std::vector<std::string> log;
    monitor.monitorForUSBDevicesWithConnectedBlock([&](const AndroidDevice& d) { log.push_back("+" + d.uuid); },
                                                   [&](const AndroidDevice& d) { log.push_back("-" + d.uuid); });
    EXPECT_TRUE(monitor.isMonitoring());
    monitor.handle(interface(Action::add, kPhone, 0xff, 0x42, 0x01));
    monitor.handle(device(Action::remove, kPhone));
    monitor.cleanUpMonitorForUSBDevice();
    EXPECT_FALSE(monitor.isMonitoring());
    // The same record that logged an arrival before now has to leave the log at two entries.
    monitor.handle(interface(Action::add, kPhone, 0xff, 0x42, 0x01));
    EXPECT_EQ(log, (std::vector<std::string>{"+emulator-5554", "-emulator-5554"}));
}
