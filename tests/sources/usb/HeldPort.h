// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A loopback port held for a test, standing for the adb server's: listening
// (a server answers there) or only bound (nothing answers, and no one else
// takes the port meanwhile, until listen()). port() is 0 when no port could
// be had.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace velorin::testing {

class HeldPort {
public:
    explicit HeldPort(bool listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        if (listening && ::listen(fd_, 4) != 0) return;
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) port_ = ntohs(address.sin_port);
    }
    ~HeldPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    uint16_t port() const { return port_; }
    // A port held only bound starts to answer.
    bool listen() { return fd_ >= 0 && port_ != 0 && ::listen(fd_, 4) == 0; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace velorin::testing
