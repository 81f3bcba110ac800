// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lan/WirelessService.h"

#include <nlohmann/json.hpp>

#include "core/GenerateUUID.h"
#include "core/NotificationDefines.h"
#include "core/RemoteEventAction.h"
#include "core/VideoDataExchangeCenter.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "sources/lan/AdjustCommand.h"
#include "sources/lan/IpAdress.h"

namespace velorin {

// Accepts phone connections over TCP and turns each admitted one into an entity, stored by peer
// host, through which camera settings are sent. Use the factory and then start(), since the
// constructor neither subscribes to the adjust notification nor listens. A new socket is admitted
// or refused on the network thread and then set up on the main queue, where the connected event is
// raised. The link count is atomic because both sides change it, while the entity map has a lock
// of its own.
std::shared_ptr<WirelessService> WirelessService::create(std::shared_ptr<LinkAdmission> admission, Options options,
                                                         net::EventLoopRef loop) {
    auto service = std::make_shared<WirelessService>(std::move(admission), std::move(options), std::move(loop));
    std::weak_ptr<WirelessService> weak = service;
    // Registered here because the handler needs a weak pointer, which exists only once the object
    // is shared; a strong one would let the notification center keep the service alive.
    service->adjustObserver_ = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::commonAdjust, nullptr, [weak](const notify::Notification& notification) {
            if (auto self = weak.lock()) self->notificationAdjust(notification);
        });
    return service;
}

WirelessService::WirelessService(std::shared_ptr<LinkAdmission> admission, Options options, net::EventLoopRef loop)
    : admission_(std::move(admission)), options_(std::move(options)), loop_(std::move(loop)) {}

WirelessService::~WirelessService() {
    if (adjustObserver_) notify::NotificationCenter::defaultCenter().removeObserver(adjustObserver_);
    for (auto& listener : cameraSocketServer_) listener->close();
    std::lock_guard lock(connectLocker_);
    for (auto& [host, entity] : connectionEntities_)
        if (entity->dataReceiver && entity->dataReceiver->socket()) entity->dataReceiver->socket()->close();
}

void WirelessService::start() {
    auto addresses = options_.addresses;
    if (addresses.empty()) {
        if (auto lan = IpAdress::lan(); lan && lan->address != LinkAdmission::kReversalHost) addresses.push_back(lan->address);
        addresses.push_back(LinkAdmission::kReversalHost);
    }
    uint16_t port = options_.port;
    for (const auto& address : addresses) {
        auto listener = net::TcpListener::create(loop_);
        if (auto error = listener->listen(address, port)) {
            log::error("Velorin camera accept port error: " + std::to_string(options_.port));
            // All or nothing: if one address fails, the listeners already opened are closed too,
            // so listening() is never true for a partial set.
            for (auto& open : cameraSocketServer_) open->close();
            cameraSocketServer_.clear();
            boundPort_ = 0;
            return;
        }
        // With port 0 the system picks one for the first address, say 40123, and the remaining
        // addresses then ask for 40123.
        port = listener->localPort();  // every address on the same port
        cameraSocketServer_.push_back(listener);
    }
    boundPort_ = port;
    std::weak_ptr<WirelessService> weak = weak_from_this();
    // Accepting begins only after every address is bound, so no phone is taken in by a start that
    // then fails.
    for (auto& listener : cameraSocketServer_)
        listener->beginAccepting([weak](net::TcpConnectionRef socket) {
            if (auto self = weak.lock()) self->accept(std::move(socket));
        });
}

bool WirelessService::listening() const { return !cameraSocketServer_.empty(); }
uint16_t WirelessService::port() const { return boundPort_; }

void WirelessService::accept(net::TcpConnectionRef socket) {
    const std::string host = socket->peerHost();
    std::string why;
    // The limit comes before the address check; with the default of 8, a ninth simultaneous link
    // is refused whoever sends it.
    if (links_ >= options_.maxLinks) {
        why = "already " + std::to_string(options_.maxLinks) + " links";
    } else if (!admission_ || !admission_->admits(host, why)) {
        // An empty reason means admitted further down, so a refusal without a text must be given
        // one.
        if (why.empty()) why = "no admission";
    }
    if (!why.empty()) {
        log::error("Velorin refused connection from " + host + ": " + why);
        socket->close();
        return;
    }
    // Counted here and not in didAccept(), so that sockets still waiting for the main queue
    // already use up the limit.
    ++links_;
    // The strong reference keeps the service alive until the queued setup has run.
    auto self = shared_from_this();
    dispatch::Queue::main()->async([self, socket = std::move(socket)]() mutable { self->didAccept(std::move(socket)); });
}

void WirelessService::didAccept(net::TcpConnectionRef socket) {
    log::info("Velorin newSocket: " + socket->peerHost() + ":" + std::to_string(socket->peerPort()));
    auto channel = std::make_shared<Channel>();
    channel->channelIdentifer = GenerateUUID::generateUUID();
    channel->sourceType = static_cast<uint64_t>(WebcamType::phone);
    channel->deviceIdentifer = socket->peerHost();
    log::info("channelId:" + channel->channelIdentifer);
    log::info("deviceId:" + channel->deviceIdentifer);

    auto entity = std::make_shared<ConnectionEntity>();
    entity->channel = channel;
    // The socket is moved away here, so its host and port have to be read before this.
    entity->dataReceiver = DataReceiver::initWithSocket(std::move(socket), static_cast<uint64_t>(WebcamType::phone),
                                                        channel, weak_from_this());
    {
        std::lock_guard lock(connectLocker_);
        // The key is the host without the port, so a second link from the same phone replaces the
        // first one's entry.
        connectionEntities_[channel->deviceIdentifer] = entity;
    }
    // Raised after the lock is released, because a handler that calls entity() would otherwise
    // deadlock.
    VideoDataExchangeCenter::shareVideoDataExchangeCenter().raiseEvent(
        entity->channel, static_cast<uint64_t>(RemoteEventAction::connected));
}

void WirelessService::receiverDidDisconnect(const std::shared_ptr<DataReceiver>& receiver) {
    const ChannelRef& channel = receiver->channel();
    {
        std::lock_guard lock(connectLocker_);
        auto found = connectionEntities_.find(channel->deviceIdentifer);
        // The receiver is compared as well: when a replaced link ends late, the entry belongs to
        // the newer link and must stay.
        if (found != connectionEntities_.end() && found->second->dataReceiver == receiver) connectionEntities_.erase(found);
    }
    // Counts links, not map entries, so it drops even when nothing was erased. The test keeps the
    // unsigned count from wrapping below zero.
    if (links_ > 0) --links_;
    VideoDataExchangeCenter::shareVideoDataExchangeCenter().raiseEvent(
        channel, static_cast<uint64_t>(RemoteEventAction::disconnected));
}

void WirelessService::notificationAdjust(const notify::Notification& notification) {
    auto command = AdjustCommand::from(notification);
    if (!command) return;
    ConnectionEntityRef entity = this->entity(command->deviceId);
    // Settings for a phone without a link are dropped silently, not queued.
    if (!entity || !entity->dataReceiver) return;
    entity->dataReceiver->sendJson(command->body, static_cast<uint32_t>(LinkMessageType::adjust), command->deviceId);
}

ConnectionEntityRef WirelessService::entity(const std::string& host) const {
    std::lock_guard lock(connectLocker_);
    auto found = connectionEntities_.find(host);
    // The returned pointer shares ownership, so the entity stays valid for the caller even if a
    // disconnect erases it from the map.
    return found == connectionEntities_.end() ? nullptr : found->second;
}

}  // namespace velorin
