// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The adb server of this run. At start it is restarted (adb "kill-server",
// then "start-server"), which the Android link needs; whether a server
// answered on its loopback port before is noted first. At quit a server that
// this run started (none answered before) is ended with "kill-server", and
// one that was running before this run is left running.
//
// restart() runs once, on a queue of the caller's (it runs adb and waits);
// endIfStarted() may come from any thread and waits for the restart first.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velorin {

class KRCommandManager;

class AdbServer {
public:
    // The longest endIfStarted() waits for a restart still running.
    static constexpr std::chrono::seconds kRestartWait{20};

    explicit AdbServer(KRCommandManager& commands);

    void restart();
    // Whether this run started the server it restarted (false before the restart).
    bool startedHere() const;
    void endIfStarted();

    // The port the adb server listens on: ANDROID_ADB_SERVER_PORT when it
    // holds one, else 5037 (as adb itself takes it).
    static uint16_t port();
    // Whether something accepts a connection on that loopback port now.
    static bool answers();

private:
    KRCommandManager& commands_;
    mutable std::mutex mutex_;
    std::condition_variable restarted_;
    bool done_ = false;
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace velorin
