// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The inside of a TcpConnection (for the layer's own sources).

#include <array>
#include <asio.hpp>
#include <atomic>
#include <deque>
#include <mutex>

#include "platform/net/TcpConnection.h"

namespace velorin::net {

struct TcpConnection::State {
    EventLoopRef loop;
    asio::ip::tcp::socket socket;
    std::string peerHost;
    uint16_t peerPort = 0;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(256 * 1024);
    Consumer consumer;
    CloseHandler onClose;
    std::mutex writeMutex;
    std::deque<std::vector<uint8_t>> writes;  // front: in flight
    bool writing = false;
    bool started = false;
    std::atomic<bool> closed{false};

    State(EventLoopRef l, asio::ip::tcp::socket s) : loop(std::move(l)), socket(std::move(s)) {}
};

}  // namespace velorin::net
