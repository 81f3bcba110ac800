// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PhoneLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace velorin::testing {

namespace {

sockaddr_in endpoint(const std::string& host, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) throw std::runtime_error("bad address " + host);
    // The peer only ever talks on loopback.
    if ((ntohl(address.sin_addr.s_addr) >> 24) != 127) throw std::runtime_error("not a loopback address " + host);
    return address;
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped at zero because poll() takes a negative timeout as waiting forever.
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        // The time left is worked out again on each try, so interrupting signals cannot stretch
        // the wait past the deadline.
        r = ::poll(&p, 1, remainingMs(deadline));
    } while (r < 0 && errno == EINTR);
    // Also true when the peer hung up or the socket failed; the caller's next read then reports
    // which.
    return r > 0;
}

}  // namespace

PhoneUdp::PhoneUdp(const std::string& address, uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in local = endpoint(address, port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd_);
        // The destructor does not run for an object whose constructor throws, so the descriptor is
        // closed by hand before this.
        throw std::runtime_error("bind " + address);
    }
    // With port 0 the kernel picks the port at bind, so the actual number has to be read back for
    // port().
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
}

PhoneUdp::~PhoneUdp() {
    if (fd_ >= 0) ::close(fd_);
}

void PhoneUdp::send(const std::string& text, const std::string& host, uint16_t port) {
    sendBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, host, port);
}

void PhoneUdp::sendBytes(std::span<const uint8_t> bytes, const std::string& host, uint16_t port) {
    sockaddr_in to = endpoint(host, port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::optional<Datagram> PhoneUdp::receive(std::chrono::milliseconds timeout) {
    if (!waitReadable(fd_, std::chrono::steady_clock::now() + timeout)) return std::nullopt;
    // Larger than the biggest UDP payload over IPv4, 65507 bytes, so a datagram is not cut short.
    char buffer[65536];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    // Zero is not a failure here: an empty datagram is valid and comes back with empty text.
    if (n < 0) return std::nullopt;
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
    return Datagram{host, ntohs(from.sin_port), std::string(buffer, static_cast<std::size_t>(n))};
}

// Takes over the descriptor, which close() or the destructor will close.
PhoneTcp::PhoneTcp(int connectedFd) : fd_(connectedFd) {}

PhoneTcp::PhoneTcp(const std::string& localAddress, const std::string& host, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // Port 0 leaves the source port to the kernel; only the source address is fixed.
    sockaddr_in local = endpoint(localAddress, 0);
    sockaddr_in remote = endpoint(host, port);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return;
    }
    // Set only once bind and connect have both succeeded, so connected() stays false on the early
    // returns.
    fd_ = fd;
}

PhoneTcp::~PhoneTcp() { close(); }

void PhoneTcp::close() {
    if (fd_ >= 0) ::close(fd_);
    // Reset so that a second close(), or the destructor after it, cannot close a number the system
    // has since given to another descriptor.
    fd_ = -1;
}

bool PhoneTcp::sendBytes(std::span<const uint8_t> bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    // Sending nothing succeeds on an open link and fails on a closed one.
    return fd_ >= 0;
}

bool PhoneTcp::sendMessage(uint32_t type, std::span<const uint8_t> body, uint32_t tag) {
    return sendBytes(packMessage(type, body, tag));
}

bool PhoneTcp::sendJson(uint32_t type, const std::string& json, uint32_t tag) {
    return sendMessage(type, {reinterpret_cast<const uint8_t*>(json.data()), json.size()}, tag);
}

// One deadline covers all the reads, so a peer that trickles bytes cannot extend the wait. A size
// of zero succeeds at once, which lets messages without a body through.
bool PhoneTcp::readExactly(uint8_t* into, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    std::size_t got = 0;
    while (got < size) {
        if (!waitReadable(fd_, deadline)) return false;
        ssize_t n = ::recv(fd_, into + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<WireMessage> PhoneTcp::receive(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return std::nullopt;
    // Header and body share this deadline; the body gets only the time the header left over.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    uint8_t header[kWireHeaderSize];
    if (!readExactly(header, sizeof header, deadline)) return std::nullopt;
    WireMessage message;
    message.header = *readHeader(header);
    // Bodies over 1 MiB (1048576 bytes) are refused before memory is set aside for them; exactly 1
    // MiB still passes.
    if (message.header.bodySize > (1u << 20)) return std::nullopt;
    message.body.resize(message.header.bodySize);
    if (!readExactly(message.body.data(), message.body.size(), deadline)) return std::nullopt;
    return message;
}

bool PhoneTcp::waitForClose(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return true;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!waitReadable(fd_, deadline)) return false;
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // A reset counts as closed just like an orderly end. Data or an interrupted read goes
        // round again under the same deadline.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
}

}  // namespace velorin::testing
