// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// LAN discovery on UDP port 6100: announces this computer to the LAN
// interface's broadcast address, sends camera requests and consents to single
// phones, and hands every other datagram from a sender on the LAN interface's
// network to the found-callback. Making it also starts the phone data
// channel service.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/UdpSocket.h"
#include "sources/lan/IpAdress.h"
#include "sources/lan/LinkAdmission.h"
#include "sources/lan/WirelessService.h"

namespace velorin {

class UdpDiscover : public std::enable_shared_from_this<UdpDiscover> {
public:
    static constexpr uint16_t kPort = 6100;
    static constexpr long kSendTag = 5;
    static constexpr const char* kAnnouncementPrefix = "quadrell-camera-pc::";

    struct Options {
        uint16_t bindPort = kPort;  // 0: any free port (tests)
        uint16_t peerPort = kPort;  // where announcements and requests go
        WirelessService::Options wireless;
    };
    using FindCallback = std::function<void(const std::string& sender, const std::string& text)>;

    static std::shared_ptr<UdpDiscover> shareUdpDiscover();
    static std::shared_ptr<UdpDiscover> create(Options options, net::EventLoopRef loop = net::EventLoop::shared());
    UdpDiscover(Options options, net::EventLoopRef loop);
    ~UdpDiscover();

    void broadcast();
    static std::string getBroadcastMsg();
    static std::string getMacName();
    std::optional<std::string> getBroadIp();
    void sendConnectRequst(const std::vector<uint8_t>& bytes, const std::optional<std::string>& address);
    void setOnFoundCallback(FindCallback callback);
    void close();

    // The handling of one received datagram (the socket's delegate queue).
    void didReceive(const std::string& host, const std::vector<uint8_t>& bytes);

    std::optional<std::string> localIp() const;
    uint16_t localPort() const;
    const std::shared_ptr<WirelessService>& wirelessServer() const { return wirelessServer_; }
    const std::shared_ptr<LinkAdmission>& admission() const { return admission_; }

private:
    void createClientUdpSocket();
    void refreshLan();

    Options options_;
    net::EventLoopRef loop_;
    std::shared_ptr<LinkAdmission> admission_ = std::make_shared<LinkAdmission>();
    std::shared_ptr<WirelessService> wirelessServer_;
    net::UdpSocketRef udpSocket_;
    mutable std::mutex objLock_;  // localIp_, lan_
    std::optional<std::string> localIp_;
    std::optional<IpAdress::Lan> lan_;
    mutable std::mutex callbackLock_;
    FindCallback FindCallback_;
};

}  // namespace velorin
