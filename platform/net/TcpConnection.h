// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One TCP connection: a continuous read loop that hands every received chunk
// to a consumer on the network thread, queued writes from any thread, and a
// close notice that comes exactly once (peer closed, read or write failed, or
// close() called).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/net/EventLoop.h"

namespace asio::ip {
class tcp;
}

namespace velorin::net {

class TcpConnection : public std::enable_shared_from_this<TcpConnection> {
public:
    // Gets each chunk of received bytes; answers false to close the connection.
    using Consumer = std::function<bool(std::span<uint8_t>)>;
    using CloseHandler = std::function<void()>;

    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Starts the read loop (once). The close handler runs on the network thread.
    void start(Consumer consumer, CloseHandler onClose);
    void write(std::vector<uint8_t> bytes);
    void close();

    const std::string& peerHost() const;
    uint16_t peerPort() const;
    bool isClosed() const;

    struct State;
    explicit TcpConnection(std::unique_ptr<State> state);

private:
    void readNext();
    void writeNext();
    void finish();
    std::unique_ptr<State> state_;
};

using TcpConnectionRef = std::shared_ptr<TcpConnection>;

}  // namespace velorin::net
