// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An asynchronous UDP socket: bind, broadcast permission, continuous receive
// with the sender's address (handed to a delegate queue), sends to an IPv4
// host text and port with a tag and a send-failure notice. Sends may be
// issued from any thread; the socket orders them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/net/EventLoop.h"

namespace velorin::net {

class UdpSocket : public std::enable_shared_from_this<UdpSocket> {
public:
    // (sender host text, sender port, datagram bytes), on the delegate queue.
    using ReceiveHandler = std::function<void(const std::string&, uint16_t, std::vector<uint8_t>)>;
    // (send tag, error text), on the network thread.
    using SendFailureHandler = std::function<void(long, const std::string&)>;

    static std::shared_ptr<UdpSocket> create(EventLoopRef loop, dispatch::QueueRef delegateQueue);
    ~UdpSocket();

    // Binds an IPv4 socket to `address` ("0.0.0.0": every interface) and `port` (0: any).
    std::error_code bind(uint16_t port, const std::string& address = "0.0.0.0");
    std::error_code enableBroadcast();
    // Receives until close(); each datagram (at most 64 KiB) goes to `handler`.
    void beginReceiving(ReceiveHandler handler);
    void send(std::vector<uint8_t> bytes, const std::string& host, uint16_t port, long tag);
    void setSendFailureHandler(SendFailureHandler handler);
    uint16_t localPort() const;
    void close();

    UdpSocket(EventLoopRef loop, dispatch::QueueRef delegateQueue);

private:
    void receiveNext();
    struct State;
    std::unique_ptr<State> state_;
};

using UdpSocketRef = std::shared_ptr<UdpSocket>;

}  // namespace velorin::net
