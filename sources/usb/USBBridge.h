// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The link to one iPhone on USB: a framed channel to port 26689 on the phone
// through the USB multiplexer, kept alive with a ping (type 88) every second.
// H.264 units (type 202) go to the link's decoder on the channel's thread;
// the hello (200) names the channel; 700 and 800 are raised as link events on
// the main queue; other frames go to the delegate.
//
// While the device stays attached, a connect that fails (the phone app not
// yet listening) and a channel that ends with an error are retried every 2 s.
// A phone that closes the link (type 400) or ends it cleanly stays closed
// until the device is attached again. Every payload is bounded by its type
// (16 MiB for H.264 units, 64 KiB for JSON); a larger one ends the channel.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include <nlohmann/json_fwd.hpp>

#include "core/Channel.h"
#include "platform/dispatch/Queue.h"
#include "platform/usbmux/FrameChannel.h"
#include "platform/usbmux/Hub.h"
#include "sources/h264/WZH264Decoder.h"

namespace velorin {

class USBBridge;

class USBBridgeDelegate {
public:
    virtual ~USBBridgeDelegate() = default;
    virtual void usbBridgeDidReady(USBBridge&) {}
    // Frames the bridge does not handle itself (channel's thread).
    virtual void usbBridgeDidRecieve(USBBridge&, std::span<const uint8_t> /*payload*/, uint32_t /*type*/) {}
};

class USBBridge : public usbmux::FrameChannelDelegate, public std::enable_shared_from_this<USBBridge> {
public:
    static constexpr uint16_t kPort = 26689;
    static constexpr uint32_t kPingType = 88;
    static constexpr uint32_t kPongType = 99;
    static constexpr uint32_t kImageType = 201;
    static constexpr uint32_t kCloseType = 400;
    static constexpr std::chrono::milliseconds kPingInterval{1000};
    static constexpr std::chrono::milliseconds kRetryDelay{2000};
    // Unanswered pings remembered at most; older ones are forgotten.
    static constexpr std::size_t kMaxPendingPings = 16;

    static std::shared_ptr<USBBridge> create(usbmux::HubRef hub, std::weak_ptr<USBBridgeDelegate> delegate);
    USBBridge(usbmux::HubRef hub, std::weak_ptr<USBBridgeDelegate> delegate);
    ~USBBridge() override;

    // Makes the decoder and connects to `port` on the device, through the
    // bridge's serial connect queue, once the main queue ran the tasks queued
    // before this call (the link's connected event).
    void connectToPort(uint16_t port, ChannelRef channel, uint32_t deviceID);
    // Pretty-printed JSON as one frame of `type` with tag 0, when connected.
    void sendJson(const nlohmann::json& object, uint32_t type);
    // Closes the channel when it goes to that device.
    void disConnect(uint32_t deviceID);
    bool connected() const;
    // The phone closed the link: close the channel, no reconnect.
    void usbBridgeDidClose();
    // The device went away: close for good, no reconnect.
    void stop();

    // Commands of other link kinds; nothing to send on this link.
    void sendPlatform() {}
    void sendCMDCamera() {}
    void sendCMDMicrophone() {}
    void sendCMDSwitchCamera() {}
    void sendCMDSwitchScreen() {}
    void sendCMDSwitchMute() {}
    void sendCMDClose() {}

    const ChannelRef& channel() const { return channel_; }
    std::optional<uint32_t> deviceID() const;
    std::size_t pendingPings() const;
    std::size_t connectAttempts() const;

    // usbmux::FrameChannelDelegate (channel's thread)
    bool shouldAcceptFrame(usbmux::FrameChannel&, uint32_t type, uint32_t tag, uint32_t payloadSize) override;
    void didReceiveFrame(usbmux::FrameChannel& channel, uint32_t type, uint32_t tag, std::span<uint8_t> payload) override;
    void didEnd(usbmux::FrameChannel& channel, const std::string& error) override;

private:
    void enqueueUSBConnect(std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void connectUSB();
    // Keeps a freshly connected channel and starts its pings; false when the
    // device went away or the channel already ended.
    bool setConnectedChannel(const usbmux::FrameChannelRef& channel, uint32_t device);
    void ping(const usbmux::FrameChannelRef& channel);
    void pongWithTag(uint32_t tag);
    void raise(uint64_t action, std::any args = {});

    usbmux::HubRef hub_;
    std::weak_ptr<USBBridgeDelegate> delegate_;
    dispatch::QueueRef queue_;
    ChannelRef channel_;
    std::unique_ptr<WZH264Decoder> decoder_;
    uint16_t port_ = kPort;
    mutable std::mutex mutex_;
    std::optional<uint32_t> deviceID_;
    usbmux::FrameChannelRef connectedChannel_;
    std::map<uint32_t, std::chrono::steady_clock::time_point> pings_;
    bool refused_ = false;  // a frame broke its bound: no reconnect
    bool connecting_ = false;
    std::size_t connectAttempts_ = 0;
};

}  // namespace velorin
