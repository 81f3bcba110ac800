// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The test phone's sockets, in blocking POSIX calls with time-outs: a UDP
// endpoint for discovery datagrams and a TCP link that speaks the 16-byte
// header framing. Every socket is bound to a loopback address (127.0.0.2 and
// up) before it sends, so the computer sees the phone at that address.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/PhoneWire.h"

namespace velorin::testing {

using namespace std::chrono_literals;

struct Datagram {
    std::string sender;
    uint16_t port = 0;
    std::string text;
};

class PhoneUdp {
public:
    // Binds to `address`:`port` (port 0: any). Throws on failure.
    PhoneUdp(const std::string& address, uint16_t port = 0);
    ~PhoneUdp();
    PhoneUdp(const PhoneUdp&) = delete;
    PhoneUdp& operator=(const PhoneUdp&) = delete;

    uint16_t port() const { return port_; }
    void send(const std::string& text, const std::string& host, uint16_t port);
    void sendBytes(std::span<const uint8_t> bytes, const std::string& host, uint16_t port);
    std::optional<Datagram> receive(std::chrono::milliseconds timeout = 2000ms);

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class PhoneTcp {
public:
    // Connects from `localAddress` to host:port; connected() tells whether it worked.
    PhoneTcp(const std::string& localAddress, const std::string& host, uint16_t port);
    // Takes a connected stream socket (the phone's end of a USB channel).
    explicit PhoneTcp(int connectedFd);
    ~PhoneTcp();
    PhoneTcp(const PhoneTcp&) = delete;
    PhoneTcp& operator=(const PhoneTcp&) = delete;

    bool connected() const { return fd_ >= 0; }
    // False when the other side closed.
    bool sendBytes(std::span<const uint8_t> bytes);
    bool sendMessage(uint32_t type, std::span<const uint8_t> body, uint32_t tag = 0);
    bool sendJson(uint32_t type, const std::string& json, uint32_t tag = 0);
    // The next whole message; nothing on time-out or close.
    std::optional<WireMessage> receive(std::chrono::milliseconds timeout = 2000ms);
    // Whether the computer closed the link within the time-out (data before
    // the close is read and dropped).
    bool waitForClose(std::chrono::milliseconds timeout = 2000ms);
    void close();

private:
    bool readExactly(uint8_t* into, std::size_t size, std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
};

}  // namespace velorin::testing
