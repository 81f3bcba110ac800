// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/machport/Port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/cmio/RuntimeDirectory.h"
#include "platform/log/Log.h"

namespace velorin::machport {

// Connects to a named local service and carries messages both ways over the stream. A name becomes
// a socket path, the path a connected socket, and the socket a Port only if the peer's uid equals
// this process's effective uid. Sending and receiving take separate locks, so a long wait for a
// message does not hold up a send. Both check one atomic flag, which invalidate() clears for good.
std::string servicePath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
    const auto folder = cmio::runtimeDirectory();
    if (!folder) return {};
    return *folder + "/" + name;
}

Port::Port(UniqueFd fd, uint32_t number, pid_t pid, uid_t uid)
    : fd_(std::move(fd)), number_(number), pid_(pid), uid_(uid) {}

Port::~Port() = default;

PortRef Port::connectToService(const std::string& name) {
    const std::string path = servicePath(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL has to fit as well: with the 108-byte sun_path of Linux the longest path
    // is 107 bytes.
    if (path.empty() || path.size() >= sizeof address.sun_path) return nullptr;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != geteuid()) {
        log::error("the service " + name + " is not run by this user; not using it");
        return nullptr;
    }
    // Set only after connect(), so the connect itself blocks. receive() depends on it: a blocking
    // read would not come back to check the deadline.
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
    return std::make_shared<Port>(std::move(fd), static_cast<uint32_t>(cred.pid), cred.pid, cred.uid);
}

std::string Port::description() const {
    return "<port " + std::to_string(number_) + " pid " + std::to_string(pid_) + ">";
}

bool Port::send(uint32_t id, const std::vector<Component>& components, int timeoutMs) {
    std::lock_guard lock(sendMutex_);
    if (!valid_.load()) return false;
    if (sendMessage(fd_.get(), id, components, timeoutMs)) return true;
    // A message cut short leaves the stream unreadable: the connection is over.
    invalidate();
    return false;
}

MessageReader::Status Port::receive(ReceivedMessage& out, std::size_t maxBody, int timeoutMs) {
    std::lock_guard lock(receiveMutex_);
    if (!reader_) reader_ = std::make_unique<MessageReader>(maxBody);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!valid_.load()) return MessageReader::Status::closed;
        // Reading comes before the deadline check, so a timeout of 0 still takes a message that
        // has already arrived.
        const auto status = reader_->read(fd_.get(), out);
        if (status != MessageReader::Status::incomplete) return status;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return MessageReader::Status::incomplete;
        pollfd p{fd_.get(), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return MessageReader::Status::closed;
    }
}

void Port::invalidate() {
    // exchange() lets only one caller do the shutdown. The descriptor stays open until the Port is
    // destroyed, so its number cannot be reused under a thread still polling it; the shutdown
    // wakes that thread.
    if (valid_.exchange(false)) ::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace velorin::machport
