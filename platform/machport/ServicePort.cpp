// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/machport/ServicePort.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/log/Log.h"

namespace velorin::machport {

namespace {

// Runs the server side of a named local service. Registering binds and listens on the service's
// socket path, then watches the listener; each admitted connection gets a Port, a reader of its
// own and a watch. Whole messages go to the handler together with the Port, which the handler may
// keep for later replies. Accepting, reading and dropping clients all happen on one serial queue,
// so the client map needs no lock. This counter is shared by all services of the process, hence
// atomic.
std::atomic<uint32_t> nextPortNumber{1};

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

UniqueFd bindService(const std::string& path, ServicePort::Result& result) {
    // Set first, so that each early return below reports failure unless it says otherwise.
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
        // The file exists, but that does not show that anyone listens. A successful connect does,
        // and the name is then left to its holder.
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
        // bind() created the file, and closing the socket does not remove it.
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
        // Plain new, because std::make_unique cannot reach the private constructor.
        if (listener) service.reset(new ServicePort(path, std::move(listener), std::move(handler)));
    }
    if (result) *result = r;
    return service;
}

ServicePort::ServicePort(std::string path, UniqueFd listener, Handler handler)
    : path_(std::move(path)), listener_(std::move(listener)), handler_(std::move(handler)) {
    // Setting up on the serial queue means listenWatch_ is stored before a first accept() can run,
    // even if a client connects at once.
    queue_->sync([this] {
        listenWatch_ = ipc::FdWatcher::shared().watch(listener_.get(), EPOLLIN, queue_, [this](uint32_t) { accept(); });
    });
}

ServicePort::~ServicePort() {
    // On the queue, where no callback of a watch can be running meanwhile.
    queue_->sync([this] {
        listenWatch_.end();
        for (auto& [fd, client] : clients_) client->watch.end();
        clients_.clear();
    });
    unlink(path_.c_str());
}

void ServicePort::accept() {
    // One wakeup may stand for several waiting clients, so accept until the non-blocking listener
    // has none left.
    for (;;) {
        UniqueFd fd(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) return;
        ucred cred{};
        socklen_t length = sizeof cred;
        if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != geteuid()) {
            log::error("refused a client of uid " + std::to_string(cred.uid) + " (pid " + std::to_string(cred.pid) +
                       ") on " + path_);
            // Leaving this pass closes the refused descriptor; the next waiting client still gets
            // its turn.
            continue;
        }
        // Taken before the descriptor moves into the Port, as it is also the key in clients_.
        const int raw = fd.get();
        auto client = std::make_unique<Client>();
        client->port = std::make_shared<Port>(std::move(fd), nextPortNumber++, cred.pid, cred.uid);
        // Stays valid when the unique_ptr moves into the map, since the Client itself does not
        // move. The watch may be set before that insertion because its callback has to wait for
        // this queue.
        Client* reading = client.get();
        client->watch = ipc::FdWatcher::shared().watch(raw, EPOLLIN, queue_, [this, reading, raw](uint32_t) {
            if (read(*reading)) return;
            reading->watch.end();
            // Destroys the Client, so `reading` must not be used after this. The Port lives on if
            // the handler kept a reference.
            clients_.erase(raw);
        });
        clients_[raw] = std::move(client);
    }
}

// Takes every whole message that has arrived and stops at a partial one, whose bytes stay in the
// client's reader for the next wakeup. The handler runs inside this loop, so a slow one holds up
// all clients of the service.
bool ServicePort::read(Client& client) {
    for (;;) {
        ReceivedMessage message;
        const auto status = client.reader.read(client.port->fd(), message);
        if (status == MessageReader::Status::incomplete) return true;
        if (status == MessageReader::Status::message) {
            bool descriptors = false;
            for (const auto& c : message.components) descriptors |= c.kind == ComponentKind::port;
            if (descriptors) {
                // Clients have nothing to hand over; whatever came is closed with the message.
                log::error("dropped " + client.port->description() + ": it sent descriptors");
                client.port->invalidate();
                return false;
            }
            handler_(std::move(message), client.port);
            continue;
        }
        if (status == MessageReader::Status::bad) {
            log::error("dropped " + client.port->description() + ": " + client.reader.error());
            // A reader that has failed cannot recover, so the stream is shut down and sends
            // through kept references fail too.
            client.port->invalidate();
        }
        // Closed: the port stays with its owner; sends to it fail from now on.
        return false;
    }
}

}  // namespace velorin::machport
