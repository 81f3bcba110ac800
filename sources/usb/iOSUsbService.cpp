// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/usb/iOSUsbService.h"

#include "core/GenerateUUID.h"
#include "core/NotificationDefines.h"
#include "core/RemoteEventAction.h"
#include "core/VideoDataExchangeCenter.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/usbmux/UsbmuxdHub.h"
#include "platform/usbmux/ZQXDeviceConnection.h"
#include "sources/lan/AVHeader.h"
#include "sources/lan/AdjustCommand.h"

namespace velorin {

namespace {
// Turns the attach and detach callbacks of a USB hub into links, one entity with a channel and a
// bridge for each device number. start() registers the observers and the hub callbacks; usbAttach
// then builds an entity, announces its channel and starts its bridge, and usbDetach or stop()
// undoes this. Adjust notifications are routed to the bridge of the device they name. startLock_
// guards starting and stopping, connectLocker_ guards the map of entities, and connected and
// disconnected events are raised on the main queue in the order they were queued.
void raiseOnMain(const ChannelRef& channel, RemoteEventAction action) {
    dispatch::Queue::main()->async([channel, action] {
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().raiseEvent(channel, static_cast<uint64_t>(action));
    });
}
}  // namespace

std::shared_ptr<iOSUsbService> iOSUsbService::shared() {
    // The holder is allocated and not deleted, so the shared service is not destroyed at exit.
    static auto* instance = new std::shared_ptr<iOSUsbService>(create(std::make_shared<usbmux::UsbmuxdHub>()));
    return *instance;
}

std::shared_ptr<iOSUsbService> iOSUsbService::create(usbmux::HubRef hub) {
    return std::make_shared<iOSUsbService>(std::move(hub));
}

iOSUsbService::iOSUsbService(usbmux::HubRef hub) : hub_(std::move(hub)) {}

iOSUsbService::~iOSUsbService() {
    // The observers and the hub go first, so that the sources of new work are shut off before the
    // bridges are stopped.
    for (auto& token : observers_) notify::NotificationCenter::defaultCenter().removeObserver(token);
    if (hub_) hub_->stop();
    std::lock_guard lock(connectLocker_);
    for (auto& [number, entity] : connectionEntities_) entity->appBridge->stop();
}

void iOSUsbService::start() {
    std::lock_guard guard(startLock_);
    // A second start() would register each observer again, so it returns here. stop() clears the
    // flag, and the service can then be started anew.
    if (started_) return;
    started_ = true;
    auto& center = notify::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(usbmux::ZQXDeviceConnection::kLoadCompleteNotification, nullptr,
                                            [](const notify::Notification&) {
                                                log::info("IPod create success.");
                                                log::info("-----------------------------------------------");
                                            }));
    observers_.push_back(center.addObserver(usbmux::ZQXDeviceConnection::kNeedPasswordNotification, nullptr,
                                            [](const notify::Notification&) {}));
    observers_.push_back(center.addObserver(usbmux::ZQXDeviceConnection::kDisConnectedNotification, nullptr,
                                            [](const notify::Notification&) {}));
    // The service owns the hub and the hub gets these callbacks; a strong pointer in them could
    // keep the service alive through its own hub.
    std::weak_ptr<iOSUsbService> weak = weak_from_this();
    hub_->start(
        [weak](uint32_t device) {
            if (auto self = weak.lock()) self->usbAttach(device);
        },
        [weak](uint32_t device) {
            if (auto self = weak.lock()) self->usbDetach(device);
        });
    dispatch::Queue::main()->asyncAfter(kDeviceConnectionDelay,
                                        [] { usbmux::ZQXDeviceConnection::singleton().startListen(); });
    observers_.push_back(center.addObserver(NotificationDefines::commonAdjust, nullptr,
                                            [weak](const notify::Notification& notification) {
                                                if (auto self = weak.lock()) self->notificationAdjust(notification);
                                            }));
}

void iOSUsbService::stop() {
    std::lock_guard guard(startLock_);
    if (!started_) return;
    started_ = false;
    for (auto& token : observers_) notify::NotificationCenter::defaultCenter().removeObserver(token);
    observers_.clear();
    hub_->stop();
    std::map<std::string, ConnectionEntityRef> entities;
    {
        std::lock_guard lock(connectLocker_);
        // The map is emptied under the lock and the bridges are stopped after it is released, so
        // lookups do not wait for links to close. A detach that arrives later finds no entity, so
        // disconnected is not raised twice for one link.
        entities.swap(connectionEntities_);
    }
    for (auto& [number, entity] : entities) {
        entity->appBridge->stop();
        raiseOnMain(entity->channel, RemoteEventAction::disconnected);
    }
}

bool iOSUsbService::isStarted() const {
    std::lock_guard guard(startLock_);
    return started_;
}

// Each attach gets a fresh channel with a new UUID and a new bridge, so no state of an earlier
// link carries over. The device number as text is the map key: device 7 is stored under "7".
void iOSUsbService::usbAttach(uint32_t deviceID) {
    auto channel = std::make_shared<Channel>();
    channel->channelIdentifer = GenerateUUID::generateUUID();
    channel->sourceType = static_cast<uint64_t>(WebcamType::phone);
    channel->deviceIdentifer = std::to_string(deviceID);
    auto entity = std::make_shared<ConnectionEntity>();
    entity->channel = channel;
    // The bridge gets the service as a weak delegate, since the service already owns the bridge
    // through the entity.
    entity->appBridge = USBBridge::create(hub_, weak_from_this());
    ConnectionEntityRef replaced;
    {
        std::lock_guard lock(connectLocker_);
        // For a new device the lookup creates an empty slot, so replaced stays null. If device 7
        // is attached again, its old entity moves to replaced and is ended below, outside the
        // lock.
        auto& slot = connectionEntities_[channel->deviceIdentifer];
        replaced = std::move(slot);
        slot = entity;
    }
    if (replaced) {  // attached twice without a detach between: the old link ends
        replaced->appBridge->stop();
        // Queued before the new channel's connected event, so listeners see the old link end
        // before the new one begins.
        raiseOnMain(replaced->channel, RemoteEventAction::disconnected);
    }
    log::info("Velorin USB device attached: " + channel->deviceIdentifer);
    // The event is queued before the bridge's first connect, which waits
    // behind it on the main queue: the link's frames come after it ran.
    raiseOnMain(channel, RemoteEventAction::connected);
    entity->appBridge->connectToPort(USBBridge::kPort, channel, deviceID);
}

void iOSUsbService::usbDetach(uint32_t deviceID) {
    ConnectionEntityRef entity;
    {
        std::lock_guard lock(connectLocker_);
        auto found = connectionEntities_.find(std::to_string(deviceID));
        // Nothing is raised for an unknown device or one whose entity stop() already took.
        if (found == connectionEntities_.end()) return;
        entity = found->second;
        connectionEntities_.erase(found);
    }
    log::info("Velorin USB device detached: " + entity->channel->deviceIdentifer);
    // Stopping the bridge clears its device number, which also cancels a reconnect that is still
    // waiting.
    entity->appBridge->stop();
    raiseOnMain(entity->channel, RemoteEventAction::disconnected);
}

void iOSUsbService::notificationAdjust(const notify::Notification& notification) {
    auto command = AdjustCommand::from(notification);
    if (!command) return;
    // deviceId must be the device number as text, as stored by usbAttach. A command for any other
    // id is dropped here, and sendJson drops it when the link is not connected.
    auto found = entity(command->deviceId);
    if (!found || !found->appBridge) return;
    found->appBridge->sendJson(command->body, static_cast<uint32_t>(LinkMessageType::adjust));
}

void iOSUsbService::usbBridgeDidRecieve(USBBridge& bridge, std::span<const uint8_t>, uint32_t type) {
    // Runs on the channel's thread. A type 400 frame closes the link without a retry, but the
    // entity stays in the map until the device is detached or the service stops.
    if (type == USBBridge::kImageType) log::info("Velorin DataType Image");
    else if (type == USBBridge::kCloseType) bridge.usbBridgeDidClose();
}

ConnectionEntityRef iOSUsbService::entity(const std::string& deviceNumber) const {
    std::lock_guard lock(connectLocker_);
    auto found = connectionEntities_.find(deviceNumber);
    // Returns a shared reference, so the entity stays valid for the caller even if the device is
    // detached right after the lock is released.
    return found == connectionEntities_.end() ? nullptr : found->second;
}

std::size_t iOSUsbService::entityCount() const {
    std::lock_guard lock(connectLocker_);
    return connectionEntities_.size();
}

}  // namespace velorin
