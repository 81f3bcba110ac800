// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Brings a plugged-in Android phone's camera to the data channel: on a serial
// queue of its own (never the main thread), after a 2 s pause, it stops the
// phone app, takes the next remote port P (51001 for the first phone of a
// run), removes an earlier reversal of P, reverses P on the phone to the data
// channel's port 26684 and starts the app's camera activity with
// "camera:127.0.0.1:P". Each adb run has the commands' time-out (15 s) after
// which adb is killed.
//
// While a reversal made here is active the data channel admits loopback
// links; a phone's reversals end when its disconnected notification comes.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

class KRCommandManager;
class LinkAdmission;

class AndroidPortReversal : public std::enable_shared_from_this<AndroidPortReversal> {
public:
    static constexpr int32_t kFirstRemotePort = 51000;  // the first phone gets one more
    static constexpr int kDataChannelPort = 26684;

    struct Options {
        std::chrono::milliseconds pause{2000};
        int localPort = kDataChannelPort;
    };

    static std::shared_ptr<AndroidPortReversal> create(KRCommandManager& commands,
                                                       std::shared_ptr<LinkAdmission> admission, Options options);
    static std::shared_ptr<AndroidPortReversal> create(KRCommandManager& commands,
                                                       std::shared_ptr<LinkAdmission> admission);
    ~AndroidPortReversal();

    // Observes the disconnected notification (to end a phone's reversals);
    // idempotent. stop() removes the observer.
    void start();
    void stop();

    // Queues the connection sequence for the phone with adb serial `serial`;
    // returns at once.
    void connectAndroidDevice(const std::string& serial);
    // The phone is gone: its reversals no longer admit loopback links.
    void deviceRemoved(const std::string& serial);

    // The last remote port taken (51000 before the first phone).
    int32_t androidRemotePort() const;
    // Reversals active now, over every phone.
    std::size_t activeReversals() const;
    // Waits until every queued sequence has run (tests).
    void waitUntilIdle();

private:
    AndroidPortReversal(KRCommandManager& commands, std::shared_ptr<LinkAdmission> admission, Options options);
    void runSequence(const std::string& serial);

    KRCommandManager& commands_;
    std::shared_ptr<LinkAdmission> admission_;
    Options options_;
    dispatch::QueueRef queue_;
    mutable std::mutex mutex_;
    int32_t androidRemotePort_ = kFirstRemotePort;
    std::multimap<std::string, int32_t> reversals_;  // serial -> remote port
    std::set<std::string> attached_;                 // serials handed in and not removed
    notify::Token removedObserver_;
};

}  // namespace velorin
