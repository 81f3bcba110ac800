// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A camera device published by a provider: its identity and its streams, in
// the order they were added.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cmio/Sources.h"

namespace velorin::cmio {

class Provider;
class Stream;
using StreamRef = std::shared_ptr<Stream>;
class Device;
using DeviceRef = std::shared_ptr<Device>;

class Device : public std::enable_shared_from_this<Device> {
public:
    static DeviceRef create(std::string localizedName, std::string deviceID, std::string legacyDeviceID,
                            std::weak_ptr<DeviceSource> source);

    const std::string& localizedName() const { return localizedName_; }
    const std::string& deviceID() const { return deviceID_; }
    const std::string& legacyDeviceID() const { return legacyDeviceID_; }
    std::shared_ptr<DeviceSource> source() const { return source_.lock(); }

    // Fails for a stream already on a device.
    bool addStream(const StreamRef& stream, std::string* error);
    std::vector<StreamRef> streams() const;
    std::shared_ptr<Provider> provider() const;

    Device(std::string localizedName, std::string deviceID, std::string legacyDeviceID,
           std::weak_ptr<DeviceSource> source);

private:
    friend class Provider;
    std::string localizedName_;
    std::string deviceID_;
    std::string legacyDeviceID_;
    std::weak_ptr<DeviceSource> source_;
    mutable std::mutex mutex_;
    std::vector<StreamRef> streams_;
    std::weak_ptr<Provider> provider_;
};

}  // namespace velorin::cmio
