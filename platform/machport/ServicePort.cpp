// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/machport/ServicePort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/log/Log.h"

namespace velorin::machport {

namespace {

std::atomic<uint32_t> nextPortNumber{1};

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

UniqueFd bindService(const std::string& path, ServicePort::Result& result) {
    result = ServicePort::Result::failed;
    sockaddr_un address{};
    if (!fillAddress(path, address)) return {};
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    const auto* sa = reinterpret_cast<const sockaddr*>(&address);
    if (bind(fd.get(), sa, sizeof address) != 0) {
        if (errno != EADDRINUSE) {
            log::error("cannot bind " + path + ": " + std::strerror(errno));
            return {};
        }
        UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (probe && connect(probe.get(), sa, sizeof address) == 0) {
            result = ServicePort::Result::nameTaken;
            return {};
        }
        // Nobody answers: a socket file left by a process that is gone.
        unlink(path.c_str());
        if (bind(fd.get(), sa, sizeof address) != 0) {
            log::error("cannot bind " + path + ": " + std::strerror(errno));
            return {};
        }
    }
    if (listen(fd.get(), 16) != 0) {
        log::error("cannot listen on " + path + ": " + std::strerror(errno));
        unlink(path.c_str());
        return {};
    }
    result = ServicePort::Result::registered;
    return fd;
}

}  // namespace

std::unique_ptr<ServicePort> ServicePort::registerService(const std::string& name, Handler handler,
                                                          Result* result) {
    Result r = Result::failed;
    std::unique_ptr<ServicePort> service;
    const std::string path = servicePath(name);
    if (!path.empty()) {
        UniqueFd listener = bindService(path, r);
        if (listener) service.reset(new ServicePort(path, std::move(listener), std::move(handler)));
    }
    if (result) *result = r;
    return service;
}

ServicePort::ServicePort(std::string path, UniqueFd listener, Handler handler)
    : path_(std::move(path)), listener_(std::move(listener)), handler_(std::move(handler)) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_.reset(pipeFds[0]);
        wakeWrite_.reset(pipeFds[1]);
    }
    thread_ = std::thread([this] { loop(); });
}

ServicePort::~ServicePort() {
    if (wakeWrite_) {
        const char c = 0;
        [[maybe_unused]] ssize_t n = write(wakeWrite_.get(), &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    unlink(path_.c_str());
}

void ServicePort::loop() {
    struct Reading {
        PortRef port;
        MessageReader reader{kMaxClientMessage};
    };
    std::map<int, std::unique_ptr<Reading>> clients;
    for (;;) {
        std::vector<pollfd> fds{{wakeRead_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
        for (const auto& [fd, reading] : clients) fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            log::error(std::string("service poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            UniqueFd fd(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (fd) {
                ucred cred{};
                socklen_t length = sizeof cred;
                if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != geteuid()) {
                    log::error("refused a client of uid " + std::to_string(cred.uid) + " (pid " +
                               std::to_string(cred.pid) + ") on " + path_);
                } else {
                    const int raw = fd.get();
                    auto reading = std::make_unique<Reading>();
                    reading->port = std::make_shared<Port>(std::move(fd), nextPortNumber++, cred.pid, cred.uid);
                    clients.emplace(raw, std::move(reading));
                }
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            auto it = clients.find(fds[i].fd);
            if (it == clients.end()) continue;
            Reading& reading = *it->second;
            bool stopReading = false;
            for (;;) {
                ReceivedMessage message;
                const auto status = reading.reader.read(fds[i].fd, message);
                if (status == MessageReader::Status::incomplete) break;
                if (status == MessageReader::Status::message) {
                    bool descriptors = false;
                    for (const auto& c : message.components) descriptors |= c.kind == ComponentKind::port;
                    if (descriptors) {
                        // Clients have nothing to hand over; whatever came is closed with the message.
                        log::error("dropped " + reading.port->description() + ": it sent descriptors");
                        reading.port->invalidate();
                        stopReading = true;
                        break;
                    }
                    handler_(std::move(message), reading.port);
                    continue;
                }
                if (status == MessageReader::Status::bad) {
                    log::error("dropped " + reading.port->description() + ": " + reading.reader.error());
                    reading.port->invalidate();
                }
                // Closed: the port stays with its owner; sends to it fail from now on.
                stopReading = true;
                break;
            }
            if (stopReading) clients.erase(it);
        }
    }
}

}  // namespace velorin::machport
