// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/machport/Message.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

namespace velorin::machport {

namespace {

// Sends and receives framed messages of byte blocks and file descriptors over a socket. A frame is
// a 32-bit body size, the id, the component count, a kind and size for each component, then the
// blocks back to back; descriptors travel beside it as SCM_RIGHTS data. sendMessage() pushes out a
// whole frame before a deadline. MessageReader::read() gathers one frame, across calls if need be,
// and parse() checks all of it before filling the result.
template <typename T>
T load(const uint8_t* p) {
    T v;
    // Copied because p need not be aligned for T; the value is in the machine's own byte order, as
    // append32() wrote it.
    std::memcpy(&v, p, sizeof v);
    return v;
}

void append32(std::vector<uint8_t>& out, uint32_t v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

}  // namespace

bool sendMessage(int fd, uint32_t id, const std::vector<Component>& components, int timeoutMs) {
    // This also keeps the descriptors within `control`, which has room for kMaxComponents.
    if (components.size() > kMaxComponents) return false;
    // The body size leaves out its own 4 bytes. A port and a 5-byte block give 8 + 16 + 5 = 29, so
    // 33 bytes are sent.
    uint64_t body = 8 + 8 * static_cast<uint64_t>(components.size());
    std::vector<int> fds;
    for (const Component& c : components) {
        if (c.kind == ComponentKind::port) {
            if (c.fd < 0) return false;
            fds.push_back(c.fd);
        } else {
            body += c.size;
        }
    }
    if (body > std::numeric_limits<uint32_t>::max()) return false;
    std::vector<uint8_t> head;
    head.reserve(12 + 8 * components.size());
    append32(head, static_cast<uint32_t>(body));
    append32(head, id);
    append32(head, static_cast<uint32_t>(components.size()));
    for (const Component& c : components) {
        append32(head, static_cast<uint32_t>(c.kind));
        append32(head, c.kind == ComponentKind::port ? 0u : static_cast<uint32_t>(c.size));
    }
    std::vector<iovec> iov;
    iov.push_back({head.data(), head.size()});
    // Empty blocks get no iovec; their table entry is enough for the reader to rebuild them.
    for (const Component& c : components)
        if (c.kind == ComponentKind::bytes && c.size) iov.push_back({const_cast<void*>(c.data), c.size});

    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxComponents)];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t first = 0;  // first iovec with bytes left
    bool descriptorsSent = fds.empty();
    while (first < iov.size()) {
        msghdr msg{};
        msg.msg_iov = iov.data() + first;
        msg.msg_iovlen = iov.size() - first;
        // The descriptors go with the first bytes accepted. A failed sendmsg() sent nothing, so
        // the retry attaches them again; after a success they must stay off, or the reader would
        // get duplicates.
        if (!descriptorsSent) {
            std::memset(control, 0, sizeof control);
            msg.msg_control = control;
            msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            cmsghdr* cm = CMSG_FIRSTHDR(&msg);
            cm->cmsg_level = SOL_SOCKET;
            cm->cmsg_type = SCM_RIGHTS;
            cm->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(cm), fds.data(), sizeof(int) * fds.size());
        }
        const ssize_t n = sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The deadline covers the whole message, and less than a full millisecond counts as
            // none left. Giving up after a partial send leaves an unfinished frame in the stream.
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLOUT, 0};
            const int r = poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno != EINTR) return false;
            if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
            continue;
        }
        descriptorsSent = true;
        // Skips the iovecs sent whole and trims the next. With lengths 28 and 100 and 40 bytes
        // sent, 12 remain after the first, so the second moves on by 12 and has 88 left.
        std::size_t sent = static_cast<std::size_t>(n);
        while (first < iov.size() && sent >= iov[first].iov_len) sent -= iov[first++].iov_len;
        if (first < iov.size()) {
            iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + sent;
            iov[first].iov_len -= sent;
        }
    }
    return true;
}

// Failure is final: the start of the next frame is no longer known, so later read() calls return
// bad.
MessageReader::Status MessageReader::fail(std::string why) {
    failed_ = true;
    error_ = std::move(why);
    fds_.clear();
    buffer_.clear();
    return Status::bad;
}

MessageReader::Status MessageReader::read(int fd, ReceivedMessage& out) {
    if (failed_) return Status::bad;
    for (;;) {
        const std::size_t have = buffer_.size();
        // The buffer grows to the size wanted and is cut back to what arrived. Asking for no more
        // than the current frame leaves the next one in the socket.
        buffer_.resize(wanted_);
        iovec iov{buffer_.data() + have, wanted_ - have};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxComponents)];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
        // Otherwise the zero bytes added by the resize would count as received on the next round.
        if (n <= 0) buffer_.resize(have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Status::incomplete : Status::closed;
        }
        // Collected before the checks, so that fail() drops these too.
        for (int received : cmio::receivedDescriptors(msg)) fds_.emplace_back(received);
        if (msg.msg_flags & MSG_CTRUNC) return fail("descriptors were cut off");
        if (fds_.size() > kMaxComponents) return fail("too many descriptors");
        if (n == 0) return Status::closed;
        buffer_.resize(have + static_cast<std::size_t>(n));
        if (buffer_.size() < wanted_) continue;
        if (!haveHeader_) {
            const uint32_t body = load<uint32_t>(buffer_.data());
            // parse() reads the id and count unchecked, so a body needs at least 8 bytes. Both
            // limits are tested before the buffer grows to the announced size.
            if (body < 8) return fail("message too short");
            if (body > maxBody_) return fail("message of " + std::to_string(body) + " bytes is above the limit");
            haveHeader_ = true;
            wanted_ = kHeaderSize + body;
            continue;
        }
        return parse(out);
    }
}

MessageReader::Status MessageReader::parse(ReceivedMessage& out) {
    const uint8_t* p = buffer_.data() + kHeaderSize;
    const std::size_t body = buffer_.size() - kHeaderSize;
    const uint32_t id = load<uint32_t>(p);
    const uint32_t count = load<uint32_t>(p + 4);
    // Bounds the table before the loop reads it.
    if (count > kMaxComponents || 8 + 8 * static_cast<std::size_t>(count) > body)
        return fail("bad component count");
    std::size_t offset = 8 + 8 * static_cast<std::size_t>(count);
    std::size_t ports = 0, bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = load<uint32_t>(p + 8 + 8 * i);
        const uint32_t size = load<uint32_t>(p + 12 + 8 * i);
        if (kind == static_cast<uint32_t>(ComponentKind::port) && size == 0) ++ports;
        else if (kind == static_cast<uint32_t>(ComponentKind::bytes)) bytes += size;
        else return fail("bad component");
    }
    // For a port and a 5-byte block the table ends at 24, and 24 + 5 matches a body of 29.
    if (offset + bytes != body) return fail("component sizes do not match the message");
    // Equal counts keep nextFd in range below, where ports take descriptors in the order they
    // arrived. `out` is untouched up to here, so a refused message leaves it as it was.
    if (ports != fds_.size()) return fail("descriptors do not match the message");
    out.id = id;
    out.components.clear();
    out.components.reserve(count);
    std::size_t nextFd = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ReceivedComponent c;
        c.kind = static_cast<ComponentKind>(load<uint32_t>(p + 8 + 8 * i));
        if (c.kind == ComponentKind::port) {
            c.fd = std::move(fds_[nextFd++]);
        } else {
            const uint32_t size = load<uint32_t>(p + 12 + 8 * i);
            c.bytes.assign(p + offset, p + offset + size);
            offset += size;
        }
        out.components.push_back(std::move(c));
    }
    // Back to the starting state, in which the next read() asks for a size field first.
    fds_.clear();
    buffer_.clear();
    haveHeader_ = false;
    wanted_ = kHeaderSize;
    return Status::message;
}

}  // namespace velorin::machport
