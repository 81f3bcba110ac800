// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One end of a local SOCK_SEQPACKET connection: whole messages of bounded
// size, each with at most one file descriptor. Sends never block.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct msghdr;

namespace velorin::cmio {

// The descriptors (SCM_RIGHTS) that came with a received message, in order;
// the caller owns them.
std::vector<int> receivedDescriptors(msghdr& msg);

constexpr std::size_t kMaxMessageSize = 64 * 1024;

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};

class Connection {
public:
    explicit Connection(UniqueFd fd) : fd_(std::move(fd)) {}

    int fd() const { return fd_.get(); }
    // One message, optionally with a descriptor (not taken). False when the
    // peer is gone or its queue is full.
    bool send(const std::vector<uint8_t>& bytes, int fd = -1);

    enum class Received { message, closed, wouldBlock, refused };
    // One message. An oversized or truncated message, or one with more than one
    // descriptor, is refused (its descriptors closed).
    Received receive(std::vector<uint8_t>& bytes, UniqueFd& fd);

    std::optional<PeerCredentials> peer() const;
    void shutdown();

private:
    UniqueFd fd_;
    std::mutex sendMutex_;
};

// Binds and listens at `path`. A socket file that nobody answers on is stale and
// is replaced; a live one makes this fail (with `*alreadyRunning` set).
UniqueFd listenAt(const std::string& path, bool* alreadyRunning = nullptr);
// Connects to the socket at `path`; an invalid descriptor on failure.
UniqueFd connectTo(const std::string& path);
// Accepts one pending connection (non-blocking, close-on-exec).
UniqueFd acceptFrom(int listenFd);

}  // namespace velorin::cmio
