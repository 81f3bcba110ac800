// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which USB devices are Android phones that adb can reach, from the kernel's
// device records: a phone is a USB device with an interface of class 0xff,
// subclass 0x42, protocol 0x01. Its serial (the adb serial) is read once, when
// the first such interface appears, and kept by the device's path, because a
// removed device can no longer be asked for it.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velorin::android {

// One USB record as udev reports it.
struct UsbRecord {
    enum class Action { add, remove };
    Action action = Action::add;
    std::string devpath;        // the record's own path
    std::string devtype;        // "usb_device" or "usb_interface"
    std::string parentDevpath;  // an interface's device; empty for a device
    int interfaceClass = -1;    // an interface's descriptor; -1 when absent
    int interfaceSubClass = -1;
    int interfaceProtocol = -1;
};

struct AndroidDevice {
    std::string uuid;     // the adb serial
    std::string devpath;  // the USB device's path
};

inline constexpr int kAdbClass = 0xff;
inline constexpr int kAdbSubClass = 0x42;
inline constexpr int kAdbProtocol = 0x01;

bool isAdbInterface(int interfaceClass, int interfaceSubClass, int interfaceProtocol);
// An interface descriptor value as sysfs writes it ("ff", "42", "01"); -1
// when it is not two hexadecimal digits.
int parseDescriptor(const std::string& text);

// The INTERFACE property of an interface's event, "class/subclass/protocol"
// in decimal ("255/66/1"); false when it is not three numbers up to 255.
bool parseInterfaceProperty(const std::string& text, int& interfaceClass, int& interfaceSubClass,
                            int& interfaceProtocol);

class AndroidDeviceTracker {
public:
    // Reads the serial of the USB device at a path ("" when it has none).
    using SerialReader = std::function<std::string(const std::string& devpath)>;

    explicit AndroidDeviceTracker(SerialReader readSerial);

    // The phone to report for a record: an adb interface of a device not yet
    // reported is an arrival; the removal of a reported device (or of its adb
    // interface) is a departure, reported once.
    std::optional<AndroidDevice> handle(const UsbRecord& record);
    std::size_t deviceCount() const;

private:
    SerialReader readSerial_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> serials_;  // device path -> serial, while attached
};

}  // namespace velorin::android
