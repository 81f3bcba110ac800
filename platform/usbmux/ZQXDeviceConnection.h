// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device-connection component: here it only notes that it listens. The
// iPhone link observes its three notices, which this build never posts.

#include <atomic>

namespace velorin::usbmux {

class ZQXDeviceConnection {
public:
    static constexpr const char* kLoadCompleteNotification = "ConnectioniPodLoadCompleteNotification";
    static constexpr const char* kNeedPasswordNotification = "ConnectionNeedPasswordNotification";
    static constexpr const char* kDisConnectedNotification = "ConnectionDisConnectedNotification";

    static ZQXDeviceConnection& singleton();
    // Logs once; further calls change nothing.
    void startListen();
    bool isListening() const { return listening_; }

private:
    std::atomic<bool> listening_{false};
};

}  // namespace velorin::usbmux
