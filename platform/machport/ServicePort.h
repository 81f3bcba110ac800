// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A registered named local service: listens on the service's socket, admits
// only peers of this user (SO_PEERCRED), and hands every message from a client
// to the handler, on the service's own thread, with the client's port as the
// reply port. Client messages are small: a body above kMaxClientMessage bytes
// or an unexpected descriptor drops the client's connection with a log line.
// A client that hangs up stays a port whose sends fail.

#include <functional>
#include <memory>
#include <string>
#include <thread>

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
    ServicePort(std::string path, UniqueFd listener, Handler handler);
    void loop();

    std::string path_;
    UniqueFd listener_;
    UniqueFd wakeRead_, wakeWrite_;
    Handler handler_;
    std::thread thread_;
};

}  // namespace velorin::machport
