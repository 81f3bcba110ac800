// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/usb/AdbServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/sysinfo/PortListener.h"
#include "sources/usb/KRCommandManager.h"

namespace velorin {

namespace {
// Restarts adb's server, remembers whether the one left running belongs to this run, and ends it
// at quit if so. restart() probes the port, runs the kill and start commands and then publishes
// the outcome under mutex_, which wakes an endIfStarted() that is waiting for it. checkAgain()
// later clears a recorded failure once the probe finds a server. Probes and adb commands run with
// mutex_ free, so startedHere() and failure() never wait for them.
constexpr uint16_t kDefaultAdbPort = 5037;
constexpr std::chrono::milliseconds kPoll{50};

// The last line adb wrote, for the log and the notice.
std::string lastLine(const std::string& text) {
    // Trailing line breaks go first, or the last line would come out empty: "a\nb\r\n" becomes
    // "a\nb" and gives "b".
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
    const auto newline = trimmed.find_last_of('\n');
    return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}
}  // namespace

AdbServer::AdbServer(KRCommandManager& commands, Probe probe) : AdbServer(commands, std::move(probe), Timing()) {}

AdbServer::AdbServer(KRCommandManager& commands, Probe probe, Timing timing)
    : commands_(commands), probe_(probe ? std::move(probe) : Probe(&AdbServer::find)), timing_(timing) {}

uint16_t AdbServer::port() {
    const char* text = std::getenv("ANDROID_ADB_SERVER_PORT");
    if (!text || !*text) return kDefaultAdbPort;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text has to be a number in range: "5038" is taken, while "5038x", "0" and "70000"
    // all give the default.
    if (*end != '\0' || value < 1 || value > 65535) return kDefaultAdbPort;
    return static_cast<uint16_t>(value);
}

bool AdbServer::answers() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On loopback a connection is taken or refused at once.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A server whose process can't be found counts as `other`, not as `none`, because something did
// answer. The argument has to equal "fork-server" exactly; a longer word that contains it does not
// count.
AdbServer::Found AdbServer::find() {
    if (!answers()) return Found::none;
    const auto listener = sysinfo::tcpListener(port());
    if (!listener) return Found::other;
    for (const auto& argument : listener->arguments)
        if (argument == "fork-server") return Found::daemon;
    return Found::other;
}

bool AdbServer::waitForFreePort(std::chrono::milliseconds wait) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The probe comes before the deadline check, so the port is looked at once even with a wait of
    // zero.
    while (probe_() != Found::none) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

void AdbServer::restart() {
    // Has to be read before the kill, since afterwards nothing tells what ran there; started_
    // depends on it.
    const Found before = probe_();
    const std::string program = commands_.adbProgram();
    const bool adb = !program.empty() && ::access(program.c_str(), X_OK) == 0;
    const std::string where = "on port " + std::to_string(port());
    bool running = false;
    std::optional<std::string> failure;
    if (!adb) {
        // The commands run all the same: they say in the log that adb is missing.
        commands_.buildKillServer();
        commands_.buildStartServer();
        failure = "no adb program was found";
    } else {
        commands_.buildKillServer();
        // A server ends a moment after it answered the kill: a start meanwhile
        // finds it still there and starts nothing.
        if (!waitForFreePort(timing_.portFreeWait))
            log::error("adb server: something still answers " + where + " after kill-server");
        std::string said;
        // With the default of 3 starts there are at most two pauses of 500 ms, each followed by
        // its own wait for a free port.
        for (int start = 1; start <= timing_.starts && !running; ++start) {
            if (start > 1) {
                std::this_thread::sleep_for(timing_.retryPause);
                if (!waitForFreePort(timing_.portFreeWait)) break;  // not ours to start over
                log::info("adb server: none answers " + where + "; starting it again");
            }
            const auto result = commands_.runAdb({"start-server"});
            said = lastLine(result.err.empty() ? result.out : result.err);
            // The probe decides, not adb's exit status; what adb said is kept only for the failure
            // text.
            running = probe_() != Found::none;
        }
        if (!running)
            failure = "adb start-server left no server " + where + (said.empty() ? "" : " (adb said: " + said + ")");
        else if (before == Found::daemon)
            log::info("adb server: one was running " + where + " before; restarted, it stays at quit");
        else if (before == Found::other)
            log::info("adb server: the one that was running " + where +
                      " before ended at the restart; the one started in its place ends at quit");
        else
            log::info("adb server: started " + where + "; it ends at quit");
    }
    if (failure) log::error("adb server: " + *failure + ": Android phones cannot connect over USB");
    {
        std::lock_guard lock(mutex_);
        // A server that replaced a daemon is not this run's to end; one that replaced nothing, or
        // a server of another kind, is. All three fields change under one lock, so whoever sees
        // done_ also sees the matching started_ and failure_.
        started_ = running && before != Found::daemon;
        failure_ = failure;
        done_ = true;
    }
    restarted_.notify_all();
    // Posted after the lock is released and the outcome is stored, so an observer can call
    // failure() and get the reason.
    if (failure) notify::NotificationCenter::defaultCenter().post(kNoServerNotification, *failure);
}

bool AdbServer::startedHere() const {
    std::lock_guard lock(mutex_);
    return started_;
}

std::optional<std::string> AdbServer::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

bool AdbServer::checkAgain() {
    {
        std::lock_guard lock(mutex_);
        if (!done_ || !failure_) return false;
    }
    if (probe_() == Found::none) return true;
    {
        std::lock_guard lock(mutex_);
        // Looked at again because mutex_ was free during the probe: of two callers that both found
        // a server, only the first clears the failure, logs and posts.
        if (!failure_) return false;
        failure_.reset();
    }
    log::info("adb server: one answers on port " + std::to_string(port()) + " now: Android phones can connect over USB");
    notify::NotificationCenter::defaultCenter().post(kServerNotification);
    return false;
}

void AdbServer::endIfStarted() {
    {
        std::unique_lock lock(mutex_);
        // Returns at once when the restart is already done. Otherwise it waits up to kRestartWait,
        // also when restart() was never called, and on a time-out leaves the server alone, as its
        // owner isn't known yet.
        if (!restarted_.wait_for(lock, kRestartWait, [this] { return done_; })) {
            log::error("adb server: its restart did not end in time; left as it is at quit");
            return;
        }
        if (!started_ || ended_) return;
        // Set before the lock is released, so a second caller can't send another kill.
        ended_ = true;
    }
    commands_.buildKillServer();
    log::info("adb server: ended the one this run started");
}

}  // namespace velorin
