// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lan/DeviceManager.h"

#include <nlohmann/json.hpp>

#include "core/NotificationDefines.h"
#include "engine/adjust/AdjustMetadataWithDevice.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "sources/lan/DeviceManagerRegistry.h"

namespace velorin {

namespace {
// Keeps a table of phones keyed by sender address, filled by datagrams from the discover object
// and thinned by a timer. Each tick broadcasts and then drops stale records. An incoming text
// either adds or refreshes a record or, when it is JSON, asks for a connection. Such requests pass
// a gate that lets one at a time wait for its answer; sendConsent and declineConnectionRequest
// open it again. Replies, removals and admitted requests reach subscribers through notify, on the
// calling thread and with neither mutex of this class held.
double wallClockNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
}  // namespace

std::shared_ptr<DeviceManager> DeviceManager::shared() {
    // The pointer is never deleted, so the manager outlives static destruction and its timer and
    // callbacks stay valid until the process ends.
    static auto* instance = [] {
        auto* manager = new std::shared_ptr<DeviceManager>(create(UdpDiscover::shareUdpDiscover()));
        DeviceManagerRegistry::install(*manager);
        return manager;
    }();
    return *instance;
}

std::shared_ptr<DeviceManager> DeviceManager::create(std::shared_ptr<UdpDiscover> discover,
                                                     dispatch::QueueRef timerQueue) {
    // start() needs weak_from_this(), which is empty until a shared_ptr owns the object, so it
    // cannot run in the constructor.
    auto manager = std::make_shared<DeviceManager>(std::move(discover), std::move(timerQueue));
    manager->start();
    return manager;
}

DeviceManager::DeviceManager(std::shared_ptr<UdpDiscover> discover, dispatch::QueueRef timerQueue)
    : discover_(std::move(discover)), timerQueue_(std::move(timerQueue)) {}

DeviceManager::~DeviceManager() {
    if (timer_) timer_->cancel();
    // The discover object is shared and may outlive the manager, so both hooks are taken out of it
    // here.
    discover_->setOnFoundCallback(nullptr);
    discover_->admission()->setDirectory(nullptr);
}

void DeviceManager::start() {
    // The hooks and the timer hold weak references; strong ones would keep the manager alive
    // through its own members.
    std::weak_ptr<DeviceManager> weak = weak_from_this();
    discover_->setOnFoundCallback([weak](const std::string& sender, const std::string& text) {
        if (auto self = weak.lock()) self->handleFound(sender, text);
    });
    discover_->admission()->setDirectory([weak](const std::string& ip) {
        auto self = weak.lock();
        return self && self->contains(ip);
    });
    broadcasting_ = true;
    timer_ = dispatch::Timer::create(timerQueue_, std::chrono::seconds(1), [weak] {
        if (auto self = weak.lock()) self->tick();
    }, std::chrono::seconds(1));
    timer_->start();
}

void DeviceManager::tick() {
    if (broadcasting_) discover_->broadcast();
    expireDevices();
}

void DeviceManager::handleFound(const std::string& sender, const std::string& text) {
    if (sender.empty()) return;
    // Matches only at position 0. Any other text is tried as a JSON connection request.
    if (text.rfind(kReplyPrefix, 0) == 0) return handleReply(sender, text);
    handleConnectionRequest(sender, text);
}

void DeviceManager::handleReply(const std::string& sender, const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        // Empty pieces are dropped, so a double colon counts as one separator:
        // "quadrell-camera-m::Desk" gives the prefix and "Desk", and the name is pieces[1].
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() < 2) return;
    auto device = std::make_shared<Device>(pieces[1], sender, std::nullopt, 0.0, ConnectWay::wifi, true);
    const double now = wallClockNow();
    const auto seen = std::chrono::steady_clock::now();
    bool refreshed = false;
    // The stored record is replaced by a refreshed copy: records handed out stay unchanged.
    devices_.update(sender, [&](const DeviceRef& stored) {
        auto copy = std::make_shared<Device>(*stored);
        copy->updateTime = now;
        copy->seenAt = seen;
        refreshed = true;
        return copy;
    });
    // update() ran the lambda only if the sender had a record; otherwise the new one is stored
    // with both times set.
    if (!refreshed) {
        device->updateTime = now;
        device->seenAt = seen;
        devices_.set(device, sender);
    }
    // Sent for every valid reply, also from a phone already in the table, so subscribers must cope
    // with repeats.
    notify(DeviceMsgType::add_device, device);
}

void DeviceManager::handleConnectionRequest(const std::string& sender, const std::string& text) {
    nlohmann::json request;
    try {
        request = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        log::console(std::string("An error occurred: ") + error.what());
        return;
    }
    if (!request.is_object()) return;
    auto name = request.find("deviceName");
    auto ip = request.find("IPv4");
    if (name == request.end() || ip == request.end() || !name->is_string() || !ip->is_string()) return;
    // The consent later goes to the record's address, so the address named in the request must be
    // the one the datagram came from.
    if (ip->get<std::string>() != sender) {
        log::error("connection request from " + sender + " names another address; dropped");
        return;
    }
    // Asked last, so a malformed request neither takes the waiting slot nor starts a quiet period.
    if (!admitConnectionRequest(sender)) return;
    notify(DeviceMsgType::request_webcam,
           std::make_shared<Device>(name->get<std::string>(), sender, std::nullopt, 0.0, ConnectWay::wifi, true));
}

// Applies two limits under one lock. If A is admitted at 0 s, A again at 5 s falls in its quiet
// period, B at 20 s is refused because A still waits, and B at 60 s is admitted and replaces A.
// Refused requests change no times, so repeating them does not lengthen the wait.
bool DeviceManager::admitConnectionRequest(const std::string& sender) {
    std::lock_guard lock(requestLock_);
    const auto now = std::chrono::steady_clock::now();
    if (auto last = lastRequest_.find(sender); last != lastRequest_.end() && now - last->second < kRequestQuietPeriod) {
        log::debug("repeated connection request from " + sender + " ignored");
        return false;
    }
    if (requestInFlight_ && now - requestInFlight_->second < kRequestAnswerWindow) {
        log::info("connection request from " + sender + " ignored: another one waits for its answer");
        return false;
    }
    // Entries past the quiet period no longer decide anything; removing them keeps the map from
    // growing with every sender.
    std::erase_if(lastRequest_, [&](const auto& entry) { return now - entry.second >= kRequestQuietPeriod; });
    lastRequest_[sender] = now;
    requestInFlight_.emplace(sender, now);
    return true;
}

void DeviceManager::answered(const std::string& ip) {
    std::lock_guard lock(requestLock_);
    // Only the waiting sender's answer frees the slot; a late answer to a replaced request leaves
    // the newer one waiting. The sender's quiet period runs on either way.
    if (requestInFlight_ && requestInFlight_->first == ip) requestInFlight_.reset();
}

void DeviceManager::expireDevices() {
    const auto now = std::chrono::steady_clock::now();
    for (const auto& key : devices_.keys()) {
        auto device = devices_.get(key);
        if (!device) continue;
        // Measured on the steady clock, so setting the system time expires nobody. A phone silent
        // for exactly 2.0 s stays; at 2.1 s it goes.
        if (std::chrono::duration<double>(now - (*device)->seenAt).count() <= kExpirySeconds) continue;
        // Only the call that really removed the record reports it.
        if (auto removed = devices_.removeValue(key)) notify(DeviceMsgType::remove_device, *removed);
    }
}

void DeviceManager::replayDevices() {
    for (const auto& device : devices_.values()) notify(DeviceMsgType::add_device, device);
}

void DeviceManager::sendMessage(const DeviceRef& device, int kind, const std::any& payload) {
    if (!device) return;
    if (kind == adjust) {
        // The payload must hold exactly an AdjustMetadataRef; another type gives null here and the
        // message is dropped.
        auto meta = std::any_cast<AdjustMetadataRef>(&payload);
        if (!meta || !*meta) return;
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::commonAdjust,
                                                         std::make_shared<AdjustMetadataWithDevice>(device, *meta));
    } else if (kind == cameraRequest) {
        if (device->connectWay != ConnectWay::wifi) return;
        discover_->sendConnectRequst(bytesOf(kCameraRequestPrefix + UdpDiscover::getMacName()), device->ip);
    }
}

void DeviceManager::sendConsent(const DeviceRef& device) {
    if (!device) return;
    // Frees the waiting slot before the datagram goes out, so another phone's request can be
    // admitted.
    answered(device->ip);
    log::info("Devices: consent sent to " + device->ip);
    discover_->sendConnectRequst(bytesOf(kConsent), device->ip);
}

void DeviceManager::declineConnectionRequest(const DeviceRef& device) {
    if (device) answered(device->ip);
}

DeviceManager::Token DeviceManager::subscribe(DeviceMsgCallback callback) {
    std::lock_guard lock(subscribersLock_);
    Token token = nextToken_++;
    subscribers_.emplace(token, std::move(callback));
    return token;
}

void DeviceManager::unsubscribe(Token token) {
    std::lock_guard lock(subscribersLock_);
    subscribers_.erase(token);
}

void DeviceManager::notify(DeviceMsgType type, const DeviceRef& device) {
    std::vector<DeviceMsgCallback> callbacks;
    {
        std::lock_guard lock(subscribersLock_);
        // Copied so the callbacks run without the lock and may subscribe or unsubscribe
        // themselves. One removed meanwhile can still get this message.
        for (const auto& entry : subscribers_) callbacks.push_back(entry.second);
    }
    for (const auto& callback : callbacks) callback(type, device);
}

}  // namespace velorin
