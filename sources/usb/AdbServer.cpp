// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/usb/AdbServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/log/Log.h"
#include "sources/usb/KRCommandManager.h"

namespace velorin {

namespace {
constexpr uint16_t kDefaultAdbPort = 5037;
}  // namespace

AdbServer::AdbServer(KRCommandManager& commands) : commands_(commands) {}

uint16_t AdbServer::port() {
    const char* text = std::getenv("ANDROID_ADB_SERVER_PORT");
    if (!text || !*text) return kDefaultAdbPort;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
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

void AdbServer::restart() {
    const bool found = answers();
    const std::string program = commands_.adbProgram();
    const bool adb = !program.empty() && ::access(program.c_str(), X_OK) == 0;
    commands_.buildKillServer();
    commands_.buildStartServer();
    const std::string where = "on port " + std::to_string(port());
    if (!adb) log::info("adb server: no adb program found; none started");
    else if (found) log::info("adb server: one was running " + where + " before; restarted, it stays at quit");
    else log::info("adb server: started " + where + "; it ends at quit");
    std::lock_guard lock(mutex_);
    started_ = adb && !found;
    done_ = true;
    restarted_.notify_all();
}

bool AdbServer::startedHere() const {
    std::lock_guard lock(mutex_);
    return started_;
}

void AdbServer::endIfStarted() {
    {
        std::unique_lock lock(mutex_);
        if (!restarted_.wait_for(lock, kRestartWait, [this] { return done_; })) {
            log::error("adb server: its restart did not end in time; left as it is at quit");
            return;
        }
        if (!started_ || ended_) return;
        ended_ = true;
    }
    commands_.buildKillServer();
    log::info("adb server: ended the one this run started");
}

}  // namespace velorin
