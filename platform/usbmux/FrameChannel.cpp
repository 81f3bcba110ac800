// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/usbmux/FrameChannel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/log/Log.h"

namespace velorin::usbmux {

namespace {

void putBig(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

uint32_t getBig(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

bool sendAll(int fd, const uint8_t* data, std::size_t size, std::string& error) {
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? "send timed out" : std::strerror(errno);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<uint8_t> packFrameHeader(uint32_t type, uint32_t tag, uint32_t payloadSize) {
    std::vector<uint8_t> header(FrameChannel::kHeaderSize);
    putBig(header.data(), FrameChannel::kVersion);
    putBig(header.data() + 4, type);
    putBig(header.data() + 8, tag);
    putBig(header.data() + 12, payloadSize);
    return header;
}

std::shared_ptr<FrameChannel> FrameChannel::create(std::weak_ptr<FrameChannelDelegate> delegate) {
    return std::make_shared<FrameChannel>(std::move(delegate));
}

FrameChannel::FrameChannel(std::weak_ptr<FrameChannelDelegate> delegate) : delegate_(std::move(delegate)) {}

FrameChannel::~FrameChannel() {
    if (fd_ >= 0) ::close(fd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::string FrameChannel::connectToPort(Hub& hub, uint32_t deviceID, uint16_t port) {
    std::string error;
    int fd = hub.connect(deviceID, port, error);
    if (fd < 0) return error.empty() ? "connection failed" : error;
    adopt(fd);
    return "";
}

void FrameChannel::adopt(int fd) {
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    {
        std::lock_guard lock(mutex_);
        fd_ = fd;
        wakeFd_ = eventfd(0, EFD_CLOEXEC);
    }
    connected_ = true;
    // The thread holds the channel until it ends.
    std::thread([self = shared_from_this()] { self->run(); }).detach();
}

bool FrameChannel::isConnected() const { return connected_; }

void FrameChannel::sendFrame(uint32_t type, uint32_t tag, std::span<const uint8_t> payload,
                             const Completion& completion) {
    std::string error;
    {
        std::lock_guard lock(mutex_);
        if (fd_ < 0 || !connected_) {
            error = "channel is not connected";
        } else if (payload.size() > kMaxPayload) {
            error = "payload too large";
        } else {
            auto header = packFrameHeader(type, tag, static_cast<uint32_t>(payload.size()));
            if (sendAll(fd_, header.data(), header.size(), error) &&
                (payload.empty() || sendAll(fd_, payload.data(), payload.size(), error))) {
                error.clear();
            } else {
                // A frame cut in the middle leaves the stream unusable.
                ::shutdown(fd_, SHUT_RDWR);
            }
        }
    }
    if (completion) completion(error);
}

void FrameChannel::close() {
    closing_ = true;
    std::lock_guard lock(mutex_);
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    }
}

bool FrameChannel::readExactly(uint8_t* into, std::size_t size, std::string& error) {
    std::size_t got = 0;
    while (got < size) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (fds[1].revents) return false;  // close(): a clean end
        ssize_t r = ::recv(fd_, into + got, size - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (r == 0) {
            if (got > 0) error = "stream ended inside a frame";
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

void FrameChannel::run() {
    std::string error;
    std::vector<uint8_t> payload;
    uint8_t header[kHeaderSize];
    while (readExactly(header, kHeaderSize, error)) {
        uint32_t type = getBig(header + 4);
        uint32_t tag = getBig(header + 8);
        uint32_t size = getBig(header + 12);
        auto delegate = delegate_.lock();
        if (!delegate) break;
        if (size > kMaxPayload || !delegate->shouldAcceptFrame(*this, type, tag, size)) {
            error = "frame of type " + std::to_string(type) + " with " + std::to_string(size) + " bytes refused";
            break;
        }
        payload.resize(size);
        if (size > 0 && !readExactly(payload.data(), size, error)) {
            if (error.empty()) error = "stream ended inside a frame";
            break;
        }
        delegate->didReceiveFrame(*this, type, tag, std::span<uint8_t>(payload.data(), payload.size()));
    }
    connected_ = false;
    if (closing_) error.clear();
    {
        std::lock_guard lock(mutex_);
        ::close(fd_);
        fd_ = -1;
    }
    if (auto delegate = delegate_.lock()) delegate->didEnd(*this, error);
}

}  // namespace velorin::usbmux
