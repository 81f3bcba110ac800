// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lan/UdpDiscover.h"

#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/net/Address.h"
#include "sources/lan/AsUTF8String.h"
#include "sources/lan/LocalDevice.h"

namespace velorin {

// Announces this computer by UDP broadcast, sends requests to single phones and filters incoming
// datagrams before they reach a callback. The factory builds the object, then starts the TCP
// service, takes a snapshot of the LAN and opens the socket. The TCP service shares the admission
// object, which is how a request sent from here lets the phone connect back. The snapshot is
// renewed with each announcement and decides which senders count as local.
std::shared_ptr<UdpDiscover> UdpDiscover::shareUdpDiscover() {
    // Allocated once and never deleted, so its destructor does not run during process exit.
    static auto* instance = new std::shared_ptr<UdpDiscover>(create(Options{}));
    return *instance;
}

std::shared_ptr<UdpDiscover> UdpDiscover::create(Options options, net::EventLoopRef loop) {
    auto discover = std::make_shared<UdpDiscover>(std::move(options), std::move(loop));
    // Kept out of the constructor because weak_from_this() yields nothing until a shared_ptr owns
    // the object.
    discover->createClientUdpSocket();
    return discover;
}

UdpDiscover::UdpDiscover(Options options, net::EventLoopRef loop) : options_(std::move(options)), loop_(std::move(loop)) {}

UdpDiscover::~UdpDiscover() {
    if (udpSocket_) udpSocket_->close();
}

void UdpDiscover::createClientUdpSocket() {
    wirelessServer_ = WirelessService::create(admission_, options_.wireless, loop_);
    wirelessServer_->start();
    // Taken before receiving starts: while lan_ is empty, didReceive() drops every datagram that
    // gets as far as the network check.
    refreshLan();

    auto socket = net::UdpSocket::create(loop_, dispatch::Queue::global());
    socket->setSendFailureHandler([](long tag, const std::string& error) {
        log::error("标记为" + std::to_string(tag) + "的数据发送失败，失败原因：" + error);
    });
    udpSocket_ = socket;
    std::error_code error = socket->bind(options_.bindPort);
    if (!error) error = socket->enableBroadcast();
    if (error) {
        log::error("error:" + error.message());
        return;
    }
    // This object owns the socket, so a strong capture in its handler would form a cycle and
    // neither would be released.
    std::weak_ptr<UdpDiscover> weak = weak_from_this();
    socket->beginReceiving([weak](const std::string& host, uint16_t, std::vector<uint8_t> bytes) {
        if (auto self = weak.lock()) self->didReceive(host, bytes);
    });
}

void UdpDiscover::refreshLan() {
    auto lan = IpAdress::lan();
    std::lock_guard lock(objLock_);
    lan_ = lan;
}

std::string UdpDiscover::getBroadcastMsg() { return LocalDevice::getDeviceName() + "::" + "Mac"; }
std::string UdpDiscover::getMacName() { return LocalDevice::getDeviceName(); }

std::optional<std::string> UdpDiscover::getBroadIp() {
    auto lan = IpAdress::lan();
    std::string address = lan ? lan->address : "error";
    {
        std::lock_guard lock(objLock_);
        localIp_ = address;
        lan_ = lan;
    }
    // The interface's own broadcast address; the /24 text rule only when it has none.
    if (lan && !lan->broadcast.empty()) return lan->broadcast;
    auto dot = address.rfind('.');
    if (dot == std::string::npos) {
        log::error("Get broadcast ip error:getBroadIp\nno IPv4 address on the LAN interface");
        return std::nullopt;
    }
    return address.substr(0, dot) + ".255";
}

void UdpDiscover::broadcast() {
    if (!udpSocket_) return;
    std::string text = std::string(kAnnouncementPrefix) + getBroadcastMsg();
    // Without a usable interface the announcement goes to the limited broadcast address instead of
    // being skipped.
    std::string to = getBroadIp().value_or("255.255.255.255");
    udpSocket_->send(std::vector<uint8_t>(text.begin(), text.end()), to, options_.peerPort, kSendTag);
}

void UdpDiscover::sendConnectRequst(const std::vector<uint8_t>& bytes, const std::optional<std::string>& address) {
    if (!address || !udpSocket_) return;
    // Noted before sending, so a phone that answers at once already finds its address admitted.
    admission_->noteInvited(*address);
    udpSocket_->send(bytes, *address, options_.peerPort, kSendTag);
}

void UdpDiscover::setOnFoundCallback(FindCallback callback) {
    std::lock_guard lock(callbackLock_);
    FindCallback_ = std::move(callback);
}

void UdpDiscover::close() {
    if (udpSocket_) udpSocket_->close();
    udpSocket_.reset();
}

void UdpDiscover::didReceive(const std::string& host, const std::vector<uint8_t>& bytes) {
    auto decoded = asUTF8String(bytes);
    if (host.empty() || !decoded) return;
    const std::string& text = *decoded;
    // Announcements, from this or another computer, are not phone messages; the prefix is matched
    // anywhere in the text.
    if (text.find(kAnnouncementPrefix) != std::string::npos) return;
    std::string sender = host.substr(host.rfind(':') == std::string::npos ? 0 : host.rfind(':') + 1);
    {
        std::lock_guard lock(objLock_);
        // localIp_ is set by getBroadIp(), so this check has no effect before the first
        // announcement.
        if (localIp_ && *localIp_ == sender) return;
        // Only senders on the LAN interface's own network; every loopback
        // sender counts as on it when the LAN interface is the loopback one.
        bool onLan = lan_ && (net::sameIPv4Network(sender, lan_->address, lan_->netmask) ||
                              (net::isLoopbackIPv4(lan_->address) && net::isLoopbackIPv4(sender)));
        if (!onLan) {
            log::debug("datagram from " + sender + " outside the LAN dropped");
            return;
        }
    }
    FindCallback callback;
    {
        std::lock_guard lock(callbackLock_);
        // Copied so the callback runs without the lock and may itself call setOnFoundCallback().
        callback = FindCallback_;
    }
    if (callback) callback(sender, text);
}

std::optional<std::string> UdpDiscover::localIp() const {
    std::lock_guard lock(objLock_);
    return localIp_;
}

uint16_t UdpDiscover::localPort() const { return udpSocket_ ? udpSocket_->localPort() : 0; }

}  // namespace velorin
