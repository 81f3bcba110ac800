// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A listening TCP socket on one IPv4 address; every accepted connection goes
// to the accept handler on the network thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "platform/net/EventLoop.h"
#include "platform/net/TcpConnection.h"

namespace velorin::net {

class TcpListener : public std::enable_shared_from_this<TcpListener> {
public:
    using AcceptHandler = std::function<void(TcpConnectionRef)>;

    static std::shared_ptr<TcpListener> create(EventLoopRef loop);
    ~TcpListener();

    // Opens, binds (port 0: any) and listens; a port in use is an error.
    std::error_code listen(const std::string& address, uint16_t port);
    void beginAccepting(AcceptHandler handler);
    uint16_t localPort() const;
    void close();

    explicit TcpListener(EventLoopRef loop);

private:
    void acceptNext();
    struct State;
    std::unique_ptr<State> state_;
};

using TcpListenerRef = std::shared_ptr<TcpListener>;

// A client connection (tests and tools): binds to `localAddress` when given,
// connects synchronously, and answers nullptr on failure.
TcpConnectionRef connectTcp(EventLoopRef loop, const std::string& host, uint16_t port,
                            const std::string& localAddress = {});

}  // namespace velorin::net
