// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A registered named local service: listens on the service's socket, admits
// only peers of this user (SO_PEERCRED), and hands every message from a client
// to the handler, on the service's own serial queue, with the client's port as
// the reply port. Client messages are small: a body above kMaxClientMessage bytes
// or an unexpected descriptor drops the client's connection with a log line.
// A client that hangs up stays a port whose sends fail.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/ipc/FdWatcher.h"
#include "platform/machport/Port.h"

namespace velorin::machport {

constexpr std::size_t kMaxClientMessage = 4096;

class ServicePort {
public:
    enum class Result { registered, nameTaken, failed };
    using Handler = std::function<void(ReceivedMessage message, PortRef replyPort)>;

    // Registers `name`. A socket file nobody answers on is stale and replaced;
    // a live one answers nameTaken.
    static std::unique_ptr<ServicePort> registerService(const std::string& name, Handler handler,
                                                        Result* result = nullptr);
    ~ServicePort();
    ServicePort(const ServicePort&) = delete;
    ServicePort& operator=(const ServicePort&) = delete;

    const std::string& path() const { return path_; }

private:
    struct Client {
        PortRef port;
        MessageReader reader{kMaxClientMessage};
        ipc::FdWatcher::Watch watch;
    };

    ServicePort(std::string path, UniqueFd listener, Handler handler);
    void accept();
    // Reads what the client sent; false once the client is to be dropped.
    bool read(Client& client);

    std::string path_;
    UniqueFd listener_;
    Handler handler_;
    dispatch::QueueRef queue_ = dispatch::Queue::createSerial("machport service");
    // The queue's alone, like the watches.
    ipc::FdWatcher::Watch listenWatch_;
    std::map<int, std::unique_ptr<Client>> clients_;
};

}  // namespace velorin::machport
