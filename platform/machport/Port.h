// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One connection of a named local service: the server's end of a client, or a
// client's end of the service. Messages sent on it reach the peer; replies to
// a client's message go back on the same connection, so it is also the
// client's reply port.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/machport/Message.h"

namespace velorin::machport {

class Port;
using PortRef = std::shared_ptr<Port>;

class Port {
public:
    Port(UniqueFd fd, uint32_t number, pid_t pid, uid_t uid);
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Connects to the service `name` in the runtime folder; nothing when no
    // such service runs. The connection is non-blocking.
    static PortRef connectToService(const std::string& name);

    // A small number that names the connection in log lines.
    uint32_t number() const { return number_; }
    pid_t pid() const { return pid_; }
    uid_t uid() const { return uid_; }
    std::string description() const;
    int fd() const { return fd_.get(); }

    // Sends one message, waiting up to `timeoutMs` for room. False when the
    // peer is gone, the time ran out or the port was invalidated; a message
    // that was only partly sent invalidates the port (the stream is broken).
    bool send(uint32_t id, const std::vector<Component>& components, int timeoutMs);
    // Waits up to `timeoutMs` for one whole message of at most `maxBody` bytes.
    MessageReader::Status receive(ReceivedMessage& out, std::size_t maxBody, int timeoutMs);

    // Closes the connection; later sends fail.
    void invalidate();
    bool isValid() const { return valid_.load(); }

private:
    UniqueFd fd_;
    uint32_t number_;
    pid_t pid_;
    uid_t uid_;
    std::mutex sendMutex_;
    std::mutex receiveMutex_;
    std::unique_ptr<MessageReader> reader_;
    std::atomic<bool> valid_{true};
};

// The socket path of service `name`, inside the runtime folder (made when
// missing); empty when the folder cannot be made safe or the name holds a '/'.
std::string servicePath(const std::string& name);

}  // namespace velorin::machport
