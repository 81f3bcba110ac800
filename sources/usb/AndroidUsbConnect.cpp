// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/usb/AndroidUsbConnect.h"

#include <atomic>
#include <chrono>

#include "core/NotificationDefines.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "sources/usb/KRCommandManager.h"

namespace velorin {

namespace {
// Brings up the adb server in the background and turns USB monitor reports into notifications.
// Constructing the object queues a server restart on the global queue, and a restart that ends in
// failure leads to repeated checks. Independently of that, start and stop switch the monitor on
// and off under one mutex, with started_ as the shared state. The monitor's callbacks log the
// device and post its uuid.
std::string describe(const android::AndroidDevice& device) { return device.uuid + " at " + device.devpath; }

// How often a start that left no adb server looks for one again.
constexpr std::chrono::seconds kServerWatch{2};

// Until a server answers on adb's port, or the instance has gone.
void watchAdbServer(std::weak_ptr<AdbServer> weak) {
    // The waiting task holds only a weak pointer, so the watch never keeps the server alive. Each
    // round queues the next one only while checkAgain returns true.
    dispatch::Queue::global()->asyncAfter(kServerWatch, [weak] {
        if (auto server = weak.lock(); server && server->checkAgain()) watchAdbServer(weak);
    });
}

std::atomic<AndroidUsbConnect*>& madeInstance() {
    static std::atomic<AndroidUsbConnect*> instance{nullptr};
    return instance;
}
}  // namespace

AndroidUsbConnect& AndroidUsbConnect::shared() {
    static AndroidUsbConnect* instance = [] {
        auto* made = new AndroidUsbConnect(std::make_unique<android::KRAndroidMonitor>(), KRCommandManager::shared());
        // Published once the constructor has returned, so sharedIfMade can look for the instance
        // without creating it. The object is never deleted, so its destructor does not run at
        // exit.
        madeInstance() = made;
        return made;
    }();
    return *instance;
}

AndroidUsbConnect* AndroidUsbConnect::sharedIfMade() { return madeInstance().load(); }

AndroidUsbConnect::AndroidUsbConnect(std::unique_ptr<android::KRAndroidMonitor> monitor, KRCommandManager& commands)
    : monitor_(std::move(monitor)), adbServer_(std::make_shared<AdbServer>(commands)) {
    // The commands object lives for the process (the shared one) or the test.
    dispatch::Queue::global()->async([server = adbServer_] {
        server->restart();
        if (server->failure()) watchAdbServer(server);
    });
}

AndroidUsbConnect::~AndroidUsbConnect() { stop(); }

void AndroidUsbConnect::start() {
    std::lock_guard lock(mutex_);
    if (started_) return;
    log::info("QV USB监听");
    started_ = true;
    // The callbacks capture nothing and never take mutex_, which is held during this call.
    monitor_->monitorForUSBDevicesWithConnectedBlock(
        [](const android::AndroidDevice& device) {
            log::info("QV Add Info: " + describe(device));
            notify::NotificationCenter::defaultCenter().post(AndroidUsbNotifications::connected, device.uuid);
        },
        [](const android::AndroidDevice& device) {
            log::info("QV Remove Info: " + describe(device));
            notify::NotificationCenter::defaultCenter().post(AndroidUsbNotifications::disconnected, device.uuid);
        });
}

void AndroidUsbConnect::stop() {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    log::info("QV 停止USB监听");
    // Runs while the lock is still held, so a concurrent start waits until the clean-up has
    // returned.
    monitor_->cleanUpMonitorForUSBDevice();
    started_ = false;
}

bool AndroidUsbConnect::isMonitoring() const {
    std::lock_guard lock(mutex_);
    return started_;
}

}  // namespace velorin
