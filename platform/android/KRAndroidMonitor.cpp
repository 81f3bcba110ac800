// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/android/KRAndroidMonitor.h"

#include <libudev.h>
#include <sys/epoll.h>

#include <cstring>

#include "platform/log/Log.h"

namespace velorin::android {

namespace {

// Follows udev's USB events and reports phones through the connected and removed blocks. Starting
// opens the udev monitor first and then scans the plugged-in devices on the global queue; the scan
// ends by putting a watch on the monitor's socket. Scanned devices and events alike become a
// UsbRecord and pass through handle(), where the tracker drops repeats. A clean-up has to wait for
// the scan before it ends the watch and drops the udev objects.
std::string text(const char* value) { return value ? value : ""; }

std::string serialAt(udev* context, const std::string& devpath) {
    udev_device* device = udev_device_new_from_syspath(context, ("/sys" + devpath).c_str());
    if (!device) return "";
    std::string serial = text(udev_device_get_sysattr_value(device, "serial"));
    udev_device_unref(device);
    while (!serial.empty() && (serial.back() == '\n' || serial.back() == ' ')) serial.pop_back();
    return serial;
}

UsbRecord recordOf(udev_device* device, UsbRecord::Action action) {
    UsbRecord record;
    record.action = action;
    record.devpath = text(udev_device_get_devpath(device));
    record.devtype = text(udev_device_get_devtype(device));
    if (record.devtype == "usb_interface") {
        // The tracker finds a device by this path, so arrival and removal must yield the same one.
        // Without a parent to ask, the last step is cut off: ".../1-2/1-2:1.0" becomes ".../1-2".
        if (udev_device* parent = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device"))
            record.parentDevpath = text(udev_device_get_devpath(parent));
        else if (auto slash = record.devpath.rfind('/'); slash != std::string::npos)
            record.parentDevpath = record.devpath.substr(0, slash);
        // The property travels with the event and can still be read at removal, when the sysfs
        // attributes may be gone. They are the fallback, in hexadecimal where the property is
        // decimal.
        std::string property = text(udev_device_get_property_value(device, "INTERFACE"));
        if (!parseInterfaceProperty(property, record.interfaceClass, record.interfaceSubClass,
                                    record.interfaceProtocol)) {
            record.interfaceClass = parseDescriptor(text(udev_device_get_sysattr_value(device, "bInterfaceClass")));
            record.interfaceSubClass = parseDescriptor(text(udev_device_get_sysattr_value(device, "bInterfaceSubClass")));
            record.interfaceProtocol = parseDescriptor(text(udev_device_get_sysattr_value(device, "bInterfaceProtocol")));
        }
    }
    return record;
}

}  // namespace

struct KRAndroidMonitor::Udev {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    // The monitor goes before the context it was made from.
    ~Udev() {
        if (monitor) udev_monitor_unref(monitor);
        if (context) udev_unref(context);
    }
};

KRAndroidMonitor::KRAndroidMonitor(AndroidDeviceTracker::SerialReader readSerial)
    : readSerial_(std::move(readSerial)), tracker_(std::make_unique<AndroidDeviceTracker>(readSerial_)) {}

KRAndroidMonitor::~KRAndroidMonitor() { cleanUpMonitorForUSBDevice(); }

bool KRAndroidMonitor::monitorForUSBDevicesWithConnectedBlock(DeviceBlock connected, DeviceBlock removed) {
    {
        std::lock_guard lock(mutex_);
        // A repeated call drops the blocks it was given and answers as the running monitor stands.
        if (monitoring_) return following_;
        monitoring_ = true;
        connected_ = std::move(connected);
        removed_ = std::move(removed);
    }
    auto udev = std::make_shared<Udev>();
    udev->context = udev_new();
    if (udev->context) udev->monitor = udev_monitor_new_from_netlink(udev->context, "udev");
    // Receiving starts before the scan, so a phone plugged in during the scan is not missed. If
    // both see it, the tracker reports it once.
    if (!udev->monitor || udev_monitor_filter_add_match_subsystem_devtype(udev->monitor, "usb", nullptr) < 0 ||
        udev_monitor_enable_receiving(udev->monitor) < 0) {
        // monitoring_ stays true and the blocks stay set, so handle() goes on reporting; another
        // start returns false until a clean-up.
        log::error("Android USB monitor: udev events cannot be followed");
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        auto reader = readSerial_;
        // The lambda shares ownership of the udev objects, so the context lives as long as the
        // tracker that reads serials through it.
        if (!reader) reader = [udev](const std::string& devpath) { return serialAt(udev->context, devpath); };
        // A new tracker knows no phones, so after a restart the scan reports those still attached
        // again.
        tracker_ = std::make_unique<AndroidDeviceTracker>(std::move(reader));
        following_ = true;
        udev_ = udev;
    }
    auto scanned = std::make_shared<std::promise<void>>();
    scanned_ = scanned->get_future();
    dispatch::Queue::global()->async([this, udev, scanned] {
        scan(udev);
        scanned->set_value();
    });
    return true;
}

void KRAndroidMonitor::cleanUpMonitorForUSBDevice() {
    // The scan uses this object and may still set watch_. A block that the scan is calling must
    // not clean up: it would wait for itself.
    if (scanned_.valid()) scanned_.wait();
    ipc::FdWatcher::Watch watch;
    {
        std::lock_guard lock(mutex_);
        watch = std::move(watch_);
    }
    // Ended without holding mutex_, which a receive() under way needs in handle().
    watch.end();
    scanned_ = {};
    std::lock_guard lock(mutex_);
    monitoring_ = false;
    following_ = false;
    udev_.reset();
    connected_ = nullptr;
    removed_ = nullptr;
}

bool KRAndroidMonitor::isMonitoring() const {
    std::lock_guard lock(mutex_);
    return monitoring_;
}

void KRAndroidMonitor::handle(const UsbRecord& record) {
    std::optional<AndroidDevice> device;
    DeviceBlock block;
    {
        std::lock_guard lock(mutex_);
        device = tracker_->handle(record);
        // The block is copied under the lock and called after it, so it may call isMonitoring()
        // without locking mutex_ twice.
        if (device) block = record.action == UsbRecord::Action::add ? connected_ : removed_;
    }
    if (device && block) block(*device);
}

void KRAndroidMonitor::scan(const std::shared_ptr<Udev>& udev) {
    // Phones plugged in before the monitor started.
    if (udev_enumerate* scan = udev_enumerate_new(udev->context)) {
        udev_enumerate_add_match_subsystem(scan, "usb");
        udev_enumerate_add_match_property(scan, "DEVTYPE", "usb_interface");
        udev_enumerate_scan_devices(scan);
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan)) {
            if (udev_device* device = udev_device_new_from_syspath(udev->context, udev_list_entry_get_name(entry))) {
                handle(recordOf(device, UsbRecord::Action::add));
                udev_device_unref(device);
            }
        }
        udev_enumerate_unref(scan);
    }
    // Events that came meanwhile wait in the monitor's socket.
    std::lock_guard lock(mutex_);
    if (udev_ != udev) return;
    // The handler holds the udev objects too, which keeps the watched descriptor open while the
    // handler exists.
    watch_ = ipc::FdWatcher::shared().watch(udev_monitor_get_fd(udev->monitor), EPOLLIN, dispatch::Queue::global(),
                                            [this, udev](uint32_t) { receive(*udev); });
    // The phones the scan found stay reported, but a repeated start now answers false.
    if (!watch_.active()) following_ = false;
}

void KRAndroidMonitor::receive(Udev& udev) {
    // One wake-up may stand for several events, so the socket is read until it has no more.
    while (udev_device* device = udev_monitor_receive_device(udev.monitor)) {
        std::string action = text(udev_device_get_action(device));
        // An interface can come as "add" and then as "bind". The second is dropped for a known
        // phone, and is another try for one that had no serial at first.
        if (action == "add" || action == "bind") handle(recordOf(device, UsbRecord::Action::add));
        else if (action == "remove") handle(recordOf(device, UsbRecord::Action::remove));
        udev_device_unref(device);
    }
}

}  // namespace velorin::android
