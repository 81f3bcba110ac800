// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/usbmux/FrameChannel.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log/Log.h"

namespace velorin::usbmux {

namespace {

// Moves frames over a stream socket in both directions. Sending packs a header and writes it and
// the payload under mutex_ on the caller's thread; receiving is driven by the descriptor watch,
// which calls readable() to collect first a header, then its payload, across as many calls as the
// bytes need. The delegate is asked after the header and handed the frame after the payload. The
// reading side ends in finish(), which stops the watch, closes the socket and tells the delegate;
// close() and a failed send only shut the socket down to bring that about.
void putBig(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

uint32_t getBig(const uint8_t* at) {
    // Each byte is widened before the shift; promoted to int instead, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

bool sendAll(int fd, const uint8_t* data, std::size_t size, std::string& error) {
    std::size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that could kill the process.
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The socket is blocking, so EAGAIN here means that the send timeout set in adopt()
            // ran out.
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

// adopt() calls shared_from_this(), which throws unless a shared_ptr already owns the channel.
std::shared_ptr<FrameChannel> FrameChannel::create(std::weak_ptr<FrameChannelDelegate> delegate) {
    return std::make_shared<FrameChannel>(std::move(delegate));
}

FrameChannel::FrameChannel(std::weak_ptr<FrameChannelDelegate> delegate) : delegate_(std::move(delegate)) {}

FrameChannel::~FrameChannel() {
    if (fd_ >= 0) ::close(fd_);
}

std::string FrameChannel::connectToPort(Hub& hub, uint32_t deviceID, uint16_t port) {
    std::string error;
    int fd = hub.connect(deviceID, port, error);
    // An empty string means success to the caller, so a failure without text gets one.
    if (fd < 0) return error.empty() ? "connection failed" : error;
    adopt(fd);
    return "";
}

void FrameChannel::adopt(int fd) {
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Set before the watch starts: readable() may run at once on another thread and reach
    // finish(), whose false must not be overwritten.
    connected_ = true;
    std::lock_guard lock(mutex_);
    fd_ = fd;
    // Made under mutex_, so a finish() that comes early waits until watch_ has been assigned
    // before it moves it out.
    watch_ = ipc::FdWatcher::shared().watch(fd, EPOLLIN | EPOLLRDHUP, dispatch::Queue::global(),
                                            [self = shared_from_this()](uint32_t) { self->readable(); });
    if (!watch_.active()) {
        connected_ = false;
        ::close(fd_);
        fd_ = -1;
    }
}

bool FrameChannel::isConnected() const { return connected_; }

void FrameChannel::sendFrame(uint32_t type, uint32_t tag, std::span<const uint8_t> payload,
                             const Completion& completion) {
    std::string error;
    {
        // Held over header and payload, so frames sent from several threads cannot mix in the
        // stream and finish() cannot close the descriptor during a write.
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
    // Runs after the lock is released, so the completion may itself send a frame.
    if (completion) completion(error);
}

void FrameChannel::close() {
    // Set before the shutdown, so that the reader it wakes finds the flag and ends without an
    // error.
    closing_ = true;
    // Wakes the reader, which ends the channel.
    std::lock_guard lock(mutex_);
    if (fd_ >= 0 && watch_.active()) ::shutdown(fd_, SHUT_RD);
}

bool FrameChannel::readSome(uint8_t* into, std::size_t size, std::size_t& got, bool& ended, std::string& error) {
    for (;;) {
        // Only this read is non-blocking; the socket itself stays blocking, as sendAll() relies on
        // with its timeout.
        const ssize_t r = ::recv(fd_, into + got, size - got, MSG_DONTWAIT);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            return true;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        ended = true;
        if (r < 0) error = std::strerror(errno);
        return false;
    }
}

void FrameChannel::readable() {
    // Frames at most this many at a time; the watch calls again for the rest.
    for (int budget = 0; budget < 64; ++budget) {
        if (closing_) return finish("");
        bool ended = false;
        std::string error;
        if (headerGot_ < kHeaderSize) {
            // Tells an end between frames, which is normal, from one after, say, 5 of the 16
            // header bytes, which is an error.
            const bool before = headerGot_ > 0;
            if (!readSome(header_, kHeaderSize, headerGot_, ended, error)) {
                if (!ended) return;
                if (error.empty() && before) error = "stream ended inside a frame";
                return finish(error);
            }
            if (headerGot_ < kHeaderSize) continue;
            const uint32_t type = getBig(header_ + 4);
            const uint32_t tag = getBig(header_ + 8);
            const uint32_t size = getBig(header_ + 12);
            auto delegate = delegate_.lock();
            if (!delegate) return finish("");
            // The limit is tested before the delegate is asked and before the buffer grows, so a
            // header cannot claim an allocation above 64 MiB.
            if (size > kMaxPayload || !delegate->shouldAcceptFrame(*this, type, tag, size))
                return finish("frame of type " + std::to_string(type) + " with " + std::to_string(size) +
                              " bytes refused");
            payload_.resize(size);
            payloadGot_ = 0;
        } else if (!readSome(payload_.data(), payload_.size(), payloadGot_, ended, error)) {
            if (!ended) return;
            return finish(error.empty() ? "stream ended inside a frame" : error);
        }
        // A frame without payload passes here at once and is delivered in the same pass. One with
        // a payload takes at least two passes, so a budget of 64 covers at most 32 of those.
        if (payloadGot_ < payload_.size()) continue;
        // Readies the next pass for a new header; the bytes in header_ stay and are still read
        // below.
        headerGot_ = 0;
        auto delegate = delegate_.lock();
        if (!delegate) return finish("");
        delegate->didReceiveFrame(*this, getBig(header_ + 4), getBig(header_ + 8),
                                  std::span<uint8_t>(payload_.data(), payload_.size()));
    }
}

void FrameChannel::finish(std::string error) {
    connected_ = false;
    if (closing_) error.clear();
    ipc::FdWatcher::Watch watch;
    {
        std::lock_guard lock(mutex_);
        watch = std::move(watch_);
    }
    watch.end();  // from its own callback: returns at once
    {
        // Closed only after the watch has ended, since the system may reuse the number at once.
        // Under the lock, sendFrame() finds either an open descriptor or -1.
        std::lock_guard lock(mutex_);
        ::close(fd_);
        fd_ = -1;
    }
    if (auto delegate = delegate_.lock()) delegate->didEnd(*this, error);
}

}  // namespace velorin::usbmux
