// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Android phones on USB: restarts the adb server in the background when made
// (and at quit ends it when this run started it, see AdbServer.h; a restart
// that left none looks again every two seconds until one answers), and turns
// the USB monitor's reports into the notifications
// "com.quadrell.android.usb.connected" and
// "com.quadrell.android.usb.disconnected", each with the adb serial
// (std::string) as its object, posted on the monitor's thread.

#include <memory>
#include <mutex>

#include "platform/android/KRAndroidMonitor.h"
#include "sources/usb/AdbServer.h"

namespace velorin {

class KRCommandManager;

class AndroidUsbConnect {
public:
    // The process's instance: udev's monitor and the shared adb commands.
    static AndroidUsbConnect& shared();
    // The process's instance once shared() has made it, else none.
    static AndroidUsbConnect* sharedIfMade();

    AndroidUsbConnect(std::unique_ptr<android::KRAndroidMonitor> monitor, KRCommandManager& commands);
    ~AndroidUsbConnect();

    // Starts the monitor; further calls while it runs change nothing.
    void start();
    // Ends the monitor; safe to call when it is not running.
    void stop();
    bool isMonitoring() const;

    android::KRAndroidMonitor& monitor() { return *monitor_; }
    AdbServer& adbServer() { return *adbServer_; }

private:
    mutable std::mutex mutex_;
    std::unique_ptr<android::KRAndroidMonitor> monitor_;
    // Shared with the restart, which may outlive an instance made by a test.
    std::shared_ptr<AdbServer> adbServer_;
    bool started_ = false;
};

}  // namespace velorin
