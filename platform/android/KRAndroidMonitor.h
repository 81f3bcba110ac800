// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reports Android phones attached and removed over USB, from udev: first the
// phones already plugged in, then the kernel's USB add and remove events. The
// blocks run on the global queue, one at a time.

#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "platform/android/AndroidDeviceTracker.h"
#include "platform/ipc/FdWatcher.h"

namespace velorin::android {

class KRAndroidMonitor {
public:
    using DeviceBlock = std::function<void(const AndroidDevice&)>;

    // `readSerial` stands in for udev's serial attribute (tests); empty: udev.
    explicit KRAndroidMonitor(AndroidDeviceTracker::SerialReader readSerial = {});
    ~KRAndroidMonitor();  // cleanUpMonitorForUSBDevice()
    KRAndroidMonitor(const KRAndroidMonitor&) = delete;
    KRAndroidMonitor& operator=(const KRAndroidMonitor&) = delete;

    // Starts monitoring (again after a clean-up); false when udev cannot be
    // followed (logged; records given to handle() are still reported). A
    // second call while monitoring changes nothing.
    bool monitorForUSBDevicesWithConnectedBlock(DeviceBlock connected, DeviceBlock removed);
    // Ends monitoring; the blocks are not called after it.
    void cleanUpMonitorForUSBDevice();
    bool isMonitoring() const;

    // One record through the matcher, as if udev had reported it.
    void handle(const UsbRecord& record);

private:
    struct Udev;
    // Lists the phones plugged in, then follows the events.
    void scan(const std::shared_ptr<Udev>& udev);
    void receive(Udev& udev);

    mutable std::mutex mutex_;
    bool monitoring_ = false;
    bool following_ = false;
    DeviceBlock connected_, removed_;
    AndroidDeviceTracker::SerialReader readSerial_;
    std::unique_ptr<AndroidDeviceTracker> tracker_;
    std::shared_ptr<Udev> udev_;
    std::future<void> scanned_;
    ipc::FdWatcher::Watch watch_;
};

}  // namespace velorin::android
