// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/usb/USBBridge.h"

#include <nlohmann/json.hpp>

#include "core/RemoteEventAction.h"
#include "core/VideoDataExchangeCenter.h"
#include "platform/log/Log.h"
#include "sources/lan/AVHeader.h"
#include "sources/lan/AVMessageReader.h"

namespace velorin {

// Keeps one framed USB channel to a phone alive and sorts what arrives on it. connectToPort
// records the target and queues connectUSB, which opens a channel on the serial queue and hands it
// to setConnectedChannel to be stored and pinged. Incoming frames then pass shouldAcceptFrame and
// didReceiveFrame, and didEnd decides whether another connect is queued. deviceID_ carries the
// wish to be connected: clearing it makes queued connects return and stops didEnd from retrying.
// mutex_ guards that state and is not recursive. Bridges must be held by a shared_ptr, because
// queued tasks and channels get weak references from weak_from_this.
std::shared_ptr<USBBridge> USBBridge::create(usbmux::HubRef hub, std::weak_ptr<USBBridgeDelegate> delegate) {
    return std::make_shared<USBBridge>(std::move(hub), std::move(delegate));
}

USBBridge::USBBridge(usbmux::HubRef hub, std::weak_ptr<USBBridgeDelegate> delegate)
    : hub_(std::move(hub)), delegate_(std::move(delegate)), queue_(dispatch::Queue::createSerial("com.quadrell.usb.connect")) {}

USBBridge::~USBBridge() {
    if (connectedChannel_) connectedChannel_->close();
}

void USBBridge::connectToPort(uint16_t port, ChannelRef channel, uint32_t deviceID) {
    // channel_ and decoder_ are set before a connect is queued, since the frame handlers on the
    // channel's thread read them without the mutex. Do not replace them while a link is delivering
    // frames.
    channel_ = std::move(channel);
    decoder_ = WZH264Decoder::initWithChannel(channel_);
    {
        std::lock_guard lock(mutex_);
        port_ = port;
    }
    // On a first call no channel is connected, so this returns without touching deviceID_. It runs
    // before the new number is stored, as it would otherwise clear that number for a link to the
    // same device.
    disConnect(deviceID);
    {
        std::lock_guard lock(mutex_);
        deviceID_ = deviceID;
    }
    // The first connect waits behind the tasks the main queue holds now,
    // the link's connected event among them: the phone's units are decoded
    // on the channel's thread, and whoever watches its frames registers on
    // that event. A bridge stopped meanwhile does not connect.
    std::weak_ptr<USBBridge> weak = weak_from_this();
    dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) self->enqueueUSBConnect();
    });
}

void USBBridge::enqueueUSBConnect(std::chrono::milliseconds delay) {
    std::weak_ptr<USBBridge> weak = weak_from_this();
    auto task = [weak] {
        if (auto self = weak.lock()) self->connectUSB();
    };
    if (delay.count() > 0) queue_->asyncAfter(delay, task);
    else queue_->async(task);
}

// One connect attempt, run on the serial queue so that two attempts do not overlap. The target is
// copied under the lock and the connect itself runs without it, so a detach can get in meanwhile;
// both outcomes therefore check deviceID_ again.
void USBBridge::connectUSB() {
    std::optional<uint32_t> device;
    uint16_t port;
    {
        std::lock_guard lock(mutex_);
        // Ends attempts that are out of date: the device left while the task was queued, or an
        // earlier attempt already stored a channel.
        if (!deviceID_ || connectedChannel_) return;
        device = deviceID_;
        port = port_;
        ++connectAttempts_;
    }
    auto channel = usbmux::FrameChannel::create(weak_from_this());
    channel->userInfo = *device;
    std::string error = channel->connectToPort(*hub_, *device, port);
    if (!error.empty()) {
        bool attached;
        {
            std::lock_guard lock(mutex_);
            // A device cleared or changed during the connect ends the chain of retries here.
            // Otherwise each failure queues the next attempt 2000 ms later, with no limit on their
            // number.
            attached = deviceID_ == device;
        }
        if (!attached) return;
        log::error("Velorin USB connect to device " + std::to_string(*device) + " port " + std::to_string(port) +
                   " failed: " + error + "; retrying in 2 s");
        enqueueUSBConnect(kRetryDelay);
        return;
    }
    if (!setConnectedChannel(channel, *device)) return;
    if (auto delegate = delegate_.lock()) delegate->usbBridgeDidReady(*this);
}

bool USBBridge::setConnectedChannel(const usbmux::FrameChannelRef& channel, uint32_t device) {
    {
        std::lock_guard lock(mutex_);
        if (deviceID_ != device) {  // detached while connecting
            channel->close();
            return false;
        }
        // A channel that already ended (its end is told under this lock, so
        // it cannot slip between the test and the store) is tried again.
        if (!channel->isConnected()) {
            enqueueUSBConnect(kRetryDelay);
            return false;
        }
        connectedChannel_ = channel;
        // Pings sent on an earlier channel will get no answer on this one.
        pings_.clear();
    }
    // Called after the lock is released, because ping takes the same mutex.
    ping(channel);
    return true;
}

// Sends one ping and schedules the next, so each connected channel has its own chain. The chain is
// bound to its channel: after a reconnect the old one finds a different connectedChannel_ and
// stops, leaving just the new chain running.
void USBBridge::ping(const usbmux::FrameChannelRef& channel) {
    uint32_t tag;
    {
        std::lock_guard lock(mutex_);
        if (connectedChannel_ != channel) return;  // that channel ended: its pings stop
        tag = channel->newTag();
        // Stored before the frame is sent, so that a quick pong finds its tag. A 17th unanswered
        // ping pushes out the lowest tag, which keeps the map at 16 entries.
        pings_[tag] = std::chrono::steady_clock::now();
        while (pings_.size() > kMaxPendingPings) pings_.erase(pings_.begin());
    }
    std::weak_ptr<USBBridge> weak = weak_from_this();
    channel->sendFrame(kPingType, tag, {}, [&](const std::string& error) {
        if (!error.empty()) {
            std::lock_guard lock(mutex_);
            pings_.erase(tag);
        }
    });
    // The bridge is captured weakly, so a waiting ping does not keep it alive; the channel is held
    // until the task has run.
    dispatch::Queue::global()->asyncAfter(kPingInterval, [weak, channel] {
        if (auto self = weak.lock()) self->ping(channel);
    });
}

void USBBridge::pongWithTag(uint32_t tag) {
    std::lock_guard lock(mutex_);
    pings_.erase(tag);
}

void USBBridge::sendJson(const nlohmann::json& object, uint32_t type) {
    usbmux::FrameChannelRef channel;
    {
        std::lock_guard lock(mutex_);
        channel = connectedChannel_;
    }
    // Without a live channel the object is dropped, not queued for later.
    if (!channel || !channel->isConnected()) return;
    std::string text = object.dump(2);
    channel->sendFrame(type, 0, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void USBBridge::disConnect(uint32_t deviceID) {
    usbmux::FrameChannelRef channel;
    {
        std::lock_guard lock(mutex_);
        if (!connectedChannel_ || deviceID_ != deviceID) return;
        // Cleared before the close, so that didEnd sees no device and does not reconnect.
        // connectedChannel_ stays set until didEnd clears it, and connected() answers true until
        // then.
        deviceID_.reset();
        channel = connectedChannel_;
    }
    channel->close();
}

bool USBBridge::connected() const {
    std::lock_guard lock(mutex_);
    return connectedChannel_ != nullptr;
}

void USBBridge::usbBridgeDidClose() {
    usbmux::FrameChannelRef channel;
    {
        std::lock_guard lock(mutex_);
        // Cleared even when no channel is connected: a retry still waiting in the queue then
        // returns at once in connectUSB.
        deviceID_.reset();
        channel = connectedChannel_;
    }
    // Closed outside the lock, so that didEnd can take the mutex.
    if (channel) channel->close();
}

void USBBridge::stop() { usbBridgeDidClose(); }

std::optional<uint32_t> USBBridge::deviceID() const {
    std::lock_guard lock(mutex_);
    return deviceID_;
}

std::size_t USBBridge::pendingPings() const {
    std::lock_guard lock(mutex_);
    return pings_.size();
}

std::size_t USBBridge::connectAttempts() const {
    std::lock_guard lock(mutex_);
    return connectAttempts_;
}

bool USBBridge::shouldAcceptFrame(usbmux::FrameChannel&, uint32_t type, uint32_t, uint32_t payloadSize) {
    // The bound is inclusive: a payload of exactly the limit passes.
    if (payloadSize <= AVMessageReader::bodyLimit(type)) return true;
    log::error("Velorin USB link " + (channel_ ? channel_->deviceIdentifer : std::string()) + " closed: frame type " +
               std::to_string(type) + " announces " + std::to_string(payloadSize) + " bytes, over its bound of " +
               std::to_string(AVMessageReader::bodyLimit(type)));
    std::lock_guard lock(mutex_);
    // Makes didEnd give up even though the device is still attached. Nothing clears the flag, so
    // it holds for the life of this bridge; a new attach makes a new bridge.
    refused_ = true;
    return false;
}

// Events from the channel's thread reach the rest of the system on the main
// queue, in the order they were raised.
void USBBridge::raise(uint64_t action, std::any args) {
    if (!channel_) return;
    // The channel and the arguments are captured by value, so the event can still be raised after
    // the bridge is gone.
    dispatch::Queue::main()->async([channel = channel_, action, args = std::move(args)] {
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().raiseEvent(channel, action, args);
    });
}

void USBBridge::didReceiveFrame(usbmux::FrameChannel&, uint32_t type, uint32_t tag, std::span<uint8_t> payload) {
    switch (type) {
        case kPongType: return pongWithTag(tag);
        case static_cast<uint32_t>(LinkMessageType::hello): {
            // With exceptions turned off, malformed JSON gives a discarded value, which fails the
            // is_object test below instead of throwing on the channel's thread.
            auto hello = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
            if (!channel_ || !hello.is_object()) return;
            auto name = hello.find("deviceName");
            if (name == hello.end() || !name->is_string()) return;
            dispatch::Queue::main()->async(
                [channel = channel_, text = name->get<std::string>()] { channel->deviceName = text; });
            return;
        }
        case static_cast<uint32_t>(LinkMessageType::h264):
            if (decoder_ && !payload.empty()) decoder_->decode(payload);
            return;
        case static_cast<uint32_t>(LinkMessageType::doubleCamera):
            return raise(static_cast<uint64_t>(RemoteEventAction::doubleCameraRequest));
        case static_cast<uint32_t>(LinkMessageType::hdInfo):
            // The bytes are copied because the event runs later on the main queue, when the
            // payload span may no longer be valid.
            return raise(static_cast<uint64_t>(RemoteEventAction::hdInfo),
                         std::vector<uint8_t>(payload.begin(), payload.end()));
        default:
            if (auto delegate = delegate_.lock()) delegate->usbBridgeDidRecieve(*this, payload, type);
    }
}

void USBBridge::didEnd(usbmux::FrameChannel& ended, const std::string& error) {
    bool retry = false;
    std::optional<uint32_t> device;
    {
        std::lock_guard lock(mutex_);
        // Only the stored channel counts. One that ended before it was stored is retried by
        // setConnectedChannel instead, so a single end does not queue two connects.
        if (connectedChannel_.get() != &ended) return;
        connectedChannel_ = nullptr;
        pings_.clear();
        // A channel that broke while the cable is in is revived; one the
        // phone or this side closed is not.
        retry = deviceID_.has_value() && !error.empty() && !refused_;
        // With device 5 attached and a non-empty error, deviceID_ stays 5 and a connect follows in
        // 2 s. With an empty error it is cleared, and a connect still queued returns without doing
        // anything.
        if (!retry) deviceID_.reset();
        device = deviceID_;
    }
    // The link's last pictures reach the exchange before a new link takes
    // the decoder: those still queued, and one whose slices are still held.
    if (decoder_) decoder_->waitForAsynchronousFrames();
    if (retry) {
        log::error("Velorin USB link to device " + std::to_string(*device) + " ended: " + error +
                   "; reconnecting in 2 s");
        enqueueUSBConnect(kRetryDelay);
    }
}

}  // namespace velorin
