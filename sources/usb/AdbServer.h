// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The adb server of this run. At start it is restarted (adb "kill-server",
// then "start-server"), which the Android link needs; whether a server
// answered on its loopback port before, and whether that one was adb's own
// daemon (one that any adb command starts), is noted first. The start waits
// for the port to be free after the kill, and when no server answers after
// "start-server" (the old one was still going, or the start failed) starts
// it again once the port is free, a few times; a start that leaves none
// running says that Android phones cannot connect (logged, and posted as
// kNoServerNotification with the reason). That holds until a server answers
// on the port (someone started one, or an adb command of a phone's did):
// checkAgain() looks, and posts kServerNotification when one does.
//
// At quit the server this run started is ended with "kill-server", unless it
// took the place of a daemon that ran before this run: that one's place stays
// taken (a server answers after the run as it did before). One that ran in
// the foreground of someone's terminal ended at the kill, and the server
// started in its place is this run's.
//
// restart() runs once, on a queue of the caller's (it runs adb and waits);
// endIfStarted() may come from any thread and waits for the restart first.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace velorin {

class KRCommandManager;

class AdbServer {
public:
    // The longest endIfStarted() waits for a restart still running.
    static constexpr std::chrono::seconds kRestartWait{20};
    // Posted (object: the reason, std::string) when the start leaves no
    // server answering.
    static constexpr const char* kNoServerNotification = "com.velorin.adb.noserver";
    // Posted (no object) when a server answers after a start that left none.
    static constexpr const char* kServerNotification = "com.velorin.adb.server";

    // What answers on adb's port: nothing, adb's own daemon, or another
    // server (one in the foreground, or one whose process cannot be seen).
    enum class Found { none, daemon, other };
    using Probe = std::function<Found()>;
    struct Timing {
        std::chrono::milliseconds portFreeWait{5000};  // after a kill, for the port to be free
        std::chrono::milliseconds retryPause{500};     // before each further start
        int starts = 3;                                // start-server runs at most
    };

    // `probe` tells what answers on the port now (default: find()).
    explicit AdbServer(KRCommandManager& commands, Probe probe = {});
    AdbServer(KRCommandManager& commands, Probe probe, Timing timing);

    void restart();
    // Whether this run started the server it restarted (false before the restart).
    bool startedHere() const;
    // Why the restart left no server answering, or none when one answers.
    std::optional<std::string> failure() const;
    // After a restart that left no server: whether that still holds. When a
    // server answers now, the failure is over (failure() is none from then
    // on, which the log and kServerNotification say) and this returns false,
    // as it does when the restart left one answering.
    bool checkAgain();
    void endIfStarted();

    // The port the adb server listens on: ANDROID_ADB_SERVER_PORT when it
    // holds one, else 5037 (as adb itself takes it).
    static uint16_t port();
    // Whether something accepts a connection on that loopback port now.
    static bool answers();
    // What answers there now: a daemon is a process whose command line holds
    // "fork-server", as adb starts its server.
    static Found find();

private:
    // Waits until nothing answers on the port, at most `wait`; false when
    // something still does.
    bool waitForFreePort(std::chrono::milliseconds wait) const;

    KRCommandManager& commands_;
    const Probe probe_;
    const Timing timing_;
    mutable std::mutex mutex_;
    std::condition_variable restarted_;
    bool done_ = false;
    bool started_ = false;
    bool ended_ = false;
    std::optional<std::string> failure_;
};

}  // namespace velorin
