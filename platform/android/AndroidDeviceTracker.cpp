// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/android/AndroidDeviceTracker.h"

#include "platform/log/Log.h"

namespace velorin::android {

// Matches USB records against the adb interface and turns them into arrivals and departures of
// phones. The two parsers bring the two spellings of an interface's descriptor to the same
// integers, which handle() compares. The map from device path to serial is the state behind
// handle(): an arrival adds an entry and a departure takes it out, so repeated records report
// nothing. The mutex guards that map.
bool isAdbInterface(int interfaceClass, int interfaceSubClass, int interfaceProtocol) {
    return interfaceClass == kAdbClass && interfaceSubClass == kAdbSubClass && interfaceProtocol == kAdbProtocol;
}

int parseDescriptor(const std::string& text) {
    std::string digits = text;
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' ')) digits.pop_back();
    if (digits.size() != 2) return -1;
    int value = 0;
    for (char c : digits) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return -1;
        // "42" gives 4, then 4 * 16 + 2 = 66.
        value = value * 16 + d;
    }
    return value;
}

bool parseInterfaceProperty(const std::string& text, int& interfaceClass, int& interfaceSubClass,
                            int& interfaceProtocol) {
    int values[3] = {-1, -1, -1};
    std::size_t begin = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t end = text.find('/', begin);
        // The first two pieces must end at a slash and the third must not, so "255/66" and
        // "255/66/1/0" both fail.
        if ((i < 2) != (end != std::string::npos)) return false;
        std::string piece = text.substr(begin, (end == std::string::npos ? text.size() : end) - begin);
        // At most three digits and nothing else, so std::stoi cannot throw.
        if (piece.empty() || piece.size() > 3 || piece.find_first_not_of("0123456789") != std::string::npos) return false;
        values[i] = std::stoi(piece);
        if (values[i] > 255) return false;
        begin = end + 1;
    }
    // Written once all three have parsed; a failure leaves the caller's values alone.
    interfaceClass = values[0];
    interfaceSubClass = values[1];
    interfaceProtocol = values[2];
    return true;
}

AndroidDeviceTracker::AndroidDeviceTracker(SerialReader readSerial) : readSerial_(std::move(readSerial)) {}

std::optional<AndroidDevice> AndroidDeviceTracker::handle(const UsbRecord& record) {
    const bool interface = record.devtype == "usb_interface";
    const std::string device = interface ? record.parentDevpath : record.devpath;
    if (device.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (record.action == UsbRecord::Action::add) {
        if (!interface || serials_.count(device)) return std::nullopt;
        if (!isAdbInterface(record.interfaceClass, record.interfaceSubClass, record.interfaceProtocol))
            return std::nullopt;
        // Runs with the mutex held, so the reader must not call back into this tracker.
        std::string serial = readSerial_ ? readSerial_(device) : std::string();
        // The device is not recorded, so a later record of it tries the serial again.
        if (serial.empty()) {
            log::error("Android device without a serial ignored: " + device);
            return std::nullopt;
        }
        serials_[device] = serial;
        return AndroidDevice{serial, device};
    }
    auto found = serials_.find(device);
    if (found == serials_.end()) return std::nullopt;
    // The adb interface alone going away (the phone left debugging mode) ends
    // the phone as well as the device's own removal.
    if (interface && !isAdbInterface(record.interfaceClass, record.interfaceSubClass, record.interfaceProtocol))
        return std::nullopt;
    // Copied before the erase, which invalidates the iterator.
    AndroidDevice gone{found->second, device};
    serials_.erase(found);
    return gone;
}

std::size_t AndroidDeviceTracker::deviceCount() const {
    std::lock_guard lock(mutex_);
    return serials_.size();
}

}  // namespace velorin::android
