// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The registry of phones that answer this computer's LAN announcements. It
// drives the announcements (every second), expires phones silent for more
// than 2 seconds, and addresses phones: camera requests and consents as
// datagrams, camera settings as the adjust notification. Device messages go
// to every subscriber.

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Device.h"
#include "core/QDConcurrentDictionary.h"
#include "platform/dispatch/Timer.h"
#include "sources/lan/UdpDiscover.h"

namespace velorin {

class DeviceManager : public std::enable_shared_from_this<DeviceManager> {
public:
    using DeviceMsgCallback = std::function<void(DeviceMsgType, const DeviceRef&)>;
    using Token = uint64_t;

    static constexpr const char* kReplyPrefix = "quadrell-camera-m";
    static constexpr const char* kCameraRequestPrefix = "quadrell-camera-request-webcam::";
    static constexpr const char* kConsent = "cebpjnxq-hqunch-ctqyb-zcesrd::9";
    static constexpr double kExpirySeconds = 2.0;
    // A sender's repeated connection request within this time is ignored.
    static constexpr std::chrono::seconds kRequestQuietPeriod{10};
    // A connection request waits this long for its answer at most.
    static constexpr std::chrono::seconds kRequestAnswerWindow{60};

    enum Kind : int { cameraRequest = 2, adjust = 3 };

    static std::shared_ptr<DeviceManager> shared();
    // The timer ticks on `timerQueue` (the main queue in the application).
    static std::shared_ptr<DeviceManager> create(std::shared_ptr<UdpDiscover> discover,
                                                 dispatch::QueueRef timerQueue = dispatch::Queue::main());
    DeviceManager(std::shared_ptr<UdpDiscover> discover, dispatch::QueueRef timerQueue);
    ~DeviceManager();

    void tick();
    void handleFound(const std::string& sender, const std::string& text);
    void expireDevices();
    void replayDevices();
    // Kind 2 (camera request, Wi-Fi phones only) or 3 (payload: AdjustMetadataRef).
    void sendMessage(const DeviceRef& device, int kind, const std::any& payload = {});
    // The user agreed to a phone's connection request: the consent datagram
    // goes to the request's address.
    void sendConsent(const DeviceRef& device);
    // The user declined: the next request may open a new question.
    void declineConnectionRequest(const DeviceRef& device);

    Token subscribe(DeviceMsgCallback callback);
    void unsubscribe(Token token);

    std::optional<DeviceRef> device(const std::string& ip) const { return devices_.get(ip); }
    bool contains(const std::string& ip) const { return devices_.contains(ip); }
    bool broadcasting() const { return broadcasting_; }
    const std::shared_ptr<UdpDiscover>& discover() const { return discover_; }

private:
    void start();
    void notify(DeviceMsgType type, const DeviceRef& device);
    void handleReply(const std::string& sender, const std::string& text);
    void handleConnectionRequest(const std::string& sender, const std::string& text);
    bool admitConnectionRequest(const std::string& sender);
    void answered(const std::string& ip);

    std::shared_ptr<UdpDiscover> discover_;
    dispatch::QueueRef timerQueue_;
    dispatch::TimerRef timer_;
    QDConcurrentDictionary<std::string, DeviceRef> devices_;
    bool broadcasting_ = false;

    mutable std::mutex subscribersLock_;
    std::map<Token, DeviceMsgCallback> subscribers_;
    Token nextToken_ = 1;

    std::mutex requestLock_;
    std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> requestInFlight_;
    std::map<std::string, std::chrono::steady_clock::time_point> lastRequest_;
};

}  // namespace velorin
