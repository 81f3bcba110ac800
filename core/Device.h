// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The phone records of the device registry and the choice of a source.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Channel.h"

namespace velorin {

enum class ConnectWay : int64_t { none = 0, usb = 1, wifi = 2 };

// The first argument of the registry's device messages.
enum class DeviceMsgType : int64_t { request_webcam = 0, add_device = 1, remove_device = 2, allow_webcam = 3 };

// A phone as the registry and the link services know it. Shared by reference.
class Device {
public:
    Device(std::string deviceName, std::string ip, std::optional<std::string> deviceId, double updateTime,
           ConnectWay connectWay, bool allow)
        : deviceName(std::move(deviceName)),
          ip(std::move(ip)),
          deviceId(std::move(deviceId)),
          updateTime(updateTime),
          connectWay(connectWay),
          allow(allow) {}

    std::string deviceName;               // the phone's display name, plain text
    std::string ip;                       // IPv4 text; the registry's key
    std::optional<std::string> deviceId;  // the link's Channel::deviceIdentifer
    double updateTime = 0;                // wall-clock seconds since 1970 of the last reply
    ConnectWay connectWay = ConnectWay::none;
    bool allow = true;
    // When the last reply came, on the steady clock (expiry is measured on it).
    std::chrono::steady_clock::time_point seenAt{};
};

using DeviceRef = std::shared_ptr<Device>;

// The user's choice of a source, made by the pickers.
struct SelectSource {
    std::optional<std::string> sourceId;  // a phone's address or a local device's unique id
    std::optional<WebcamType> sourceType;
    DeviceRef device;
};

// The payload of a camera request.
class RequestWebcam {
public:
    std::optional<std::string> deviceName;
};

}  // namespace velorin
