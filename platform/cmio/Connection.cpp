// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/Connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log/Log.h"

namespace velorin::cmio {

// Carries whole messages over Unix-domain SOCK_SEQPACKET sockets, each with at most one file
// descriptor. A server gets its sockets from listenAt and then acceptFrom, a client from
// connectTo, and a Connection takes ownership of one to send and receive. These sockets are
// non-blocking, so a caller that gets wouldBlock has to wait for readiness itself. UniqueFd owns
// the sockets, which closes them on the early error returns.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

namespace {

bool makeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // Using ">=" leaves room for the terminating null: a 108-byte sun_path holds at most 107
    // characters.
    if (path.size() >= sizeof address.sun_path) {
        log::error("socket path too long: " + path);
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

UniqueFd newSocket(bool nonBlocking = true) {
    return UniqueFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0));
}

bool connectBlocking(int fd, const sockaddr_un& address) {
    // Connecting a local socket completes at once or fails; EAGAIN means the
    // listener's backlog is full, which counts as a live peer.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
    return errno == EAGAIN || errno == EINPROGRESS;
}

}  // namespace

std::vector<int> receivedDescriptors(msghdr& msg) {
    std::vector<int> fds;
    for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
        if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len includes the header, so with 4-byte ints a remaining payload of 8 bytes means
        // two descriptors.
        const std::size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(cm) + i * sizeof(int), sizeof(int));
            fds.push_back(received);
        }
    }
    return fds;
}

bool Connection::send(const std::vector<uint8_t>& bytes, int fd) {
    iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    // Without a descriptor the control fields stay null and a plain message goes out.
    if (fd >= 0) {
        std::memset(control, 0, sizeof control);
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int));
        // The kernel gives the receiver its own duplicate, so the caller still owns fd and has to
        // close it.
        std::memcpy(CMSG_DATA(cm), &fd, sizeof(int));
    }
    std::lock_guard lock(sendMutex_);
    ssize_t n;
    do {
        // MSG_DONTWAIT makes a full queue an error instead of a wait, and MSG_NOSIGNAL does the
        // same for the SIGPIPE a vanished peer would raise.
        n = sendmsg(fd_.get(), &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes.size());
}

Connection::Received Connection::receive(std::vector<uint8_t>& bytes, UniqueFd& fd) {
    bytes.resize(kMaxMessageSize);
    iovec iov{bytes.data(), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Room for more than the one permitted descriptor lets a message with several be counted and
    // its descriptors closed.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // Setting close-on-exec during the receive leaves no gap in which another thread's fork
        // and exec could inherit the descriptor.
        n = recvmsg(fd_.get(), &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Received::wouldBlock : Received::closed;
    // Collected before any check, because these descriptors are already open in this process and
    // would leak if a refusal ignored them.
    std::vector<int> fds = receivedDescriptors(msg);
    // Zero bytes mark the end of the connection; an empty message without a descriptor reads the
    // same way.
    if (n == 0 && fds.empty()) return Received::closed;
    // MSG_TRUNC means the message exceeded the buffer and its tail is lost; MSG_CTRUNC says the
    // same of the control data.
    const bool bad = (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || fds.size() > 1;
    if (bad) {
        for (int f : fds) close(f);
        bytes.clear();
        return Received::refused;
    }
    bytes.resize(static_cast<std::size_t>(n));
    // This also closes whatever the caller's fd still held from an earlier message.
    fd.reset(fds.empty() ? -1 : fds[0]);
    return Received::message;
}

std::optional<PeerCredentials> Connection::peer() const {
    ucred cred{};
    socklen_t length = sizeof cred;
    // The kernel records these credentials when the connection is made, so they do not follow
    // later changes in the peer.
    if (getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return std::nullopt;
    return PeerCredentials{cred.pid, cred.uid};
}

// The descriptor stays open until the Connection is destroyed, so a thread waiting on it wakes up
// and its number cannot be reused meanwhile.
void Connection::shutdown() { ::shutdown(fd_.get(), SHUT_RDWR); }

UniqueFd listenAt(const std::string& path, bool* alreadyRunning) {
    if (alreadyRunning) *alreadyRunning = false;
    sockaddr_un address{};
    if (!makeAddress(path, address)) return {};
    UniqueFd fd = newSocket();
    if (!fd) return {};
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EADDRINUSE) {
            log::error("cannot bind " + path + ": " + std::strerror(errno));
            return {};
        }
        // An address in use only proves that the socket file exists, so a trial connection tells a
        // live listener from a leftover file.
        UniqueFd probe = newSocket();
        if (probe && connectBlocking(probe.get(), address)) {
            if (alreadyRunning) *alreadyRunning = true;
            return {};
        }
        // Nobody answers: a socket left behind by a process that is gone.
        unlink(path.c_str());
        if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            log::error("cannot bind " + path + ": " + std::strerror(errno));
            return {};
        }
    }
    if (listen(fd.get(), 16) != 0) {
        log::error("cannot listen on " + path + ": " + std::strerror(errno));
        return {};
    }
    return fd;
}

UniqueFd connectTo(const std::string& path) {
    sockaddr_un address{};
    if (!makeAddress(path, address)) return {};
    // Connecting in blocking mode waits for a place in a full backlog, where a non-blocking socket
    // would fail with EAGAIN. Non-blocking mode is switched on afterwards.
    UniqueFd fd = newSocket(false);
    if (!fd || connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return {};
    return fd;
}

UniqueFd acceptFrom(int listenFd) {
    // On Linux an accepted socket does not inherit the listener's flags, so both are given again.
    // A failed accept returns -1, which makes an empty UniqueFd.
    return UniqueFd(accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}

}  // namespace velorin::cmio
