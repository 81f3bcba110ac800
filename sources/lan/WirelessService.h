// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The phone data channel: listens on TCP port 26684 (on the LAN interface's
// address and on 127.0.0.1), admits phones the registry knows or was asked to
// connect, and keeps one ConnectionEntity per peer host. Camera settings
// posted as the adjust notification go to the link they address as message
// type 600.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/EventLoop.h"
#include "platform/net/TcpListener.h"
#include "platform/notify/NotificationCenter.h"
#include "sources/lan/ConnectionEntity.h"
#include "sources/lan/DataReceiver.h"
#include "sources/lan/LinkAdmission.h"

namespace velorin {

class WirelessService : public DataReceiverDelegate, public std::enable_shared_from_this<WirelessService> {
public:
    static constexpr uint16_t kPort = 26684;
    static constexpr std::size_t kMaxLinks = 8;

    struct Options {
        uint16_t port = kPort;  // 0: any free port (tests)
        // Listening addresses; empty: the LAN interface's address and 127.0.0.1.
        std::vector<std::string> addresses;
        std::size_t maxLinks = kMaxLinks;
    };

    static std::shared_ptr<WirelessService> create(std::shared_ptr<LinkAdmission> admission, Options options,
                                                   net::EventLoopRef loop = net::EventLoop::shared());
    WirelessService(std::shared_ptr<LinkAdmission> admission, Options options, net::EventLoopRef loop);
    ~WirelessService() override;

    // Listens; on failure logs "Velorin camera accept port error: <port>" and
    // keeps no listener.
    void start();
    bool listening() const;
    // The port actually bound (the configured one unless it was 0).
    uint16_t port() const;

    // Main queue.
    void receiverDidDisconnect(const std::shared_ptr<DataReceiver>& receiver) override;
    // On the posting thread: the adjust notification's relay.
    void notificationAdjust(const notify::Notification& notification);

    ConnectionEntityRef entity(const std::string& host) const;
    std::size_t linkCount() const { return links_; }

private:
    void accept(net::TcpConnectionRef socket);   // network thread
    void didAccept(net::TcpConnectionRef socket);  // main queue

    std::shared_ptr<LinkAdmission> admission_;
    Options options_;
    net::EventLoopRef loop_;
    std::vector<net::TcpListenerRef> cameraSocketServer_;
    uint16_t boundPort_ = 0;
    mutable std::mutex connectLocker_;
    std::map<std::string, ConnectionEntityRef> connectionEntities_;
    std::atomic<std::size_t> links_{0};
    notify::Token adjustObserver_;
};

}  // namespace velorin
