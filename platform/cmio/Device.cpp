// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/Device.h"

#include "platform/cmio/Provider.h"
#include "platform/cmio/Stream.h"

namespace velorin::cmio {

// Builds a device and ties streams to it. A device must be owned by a shared_ptr, as create()
// makes it, because addStream() stores weak_from_this() in the stream.
DeviceRef Device::create(std::string localizedName, std::string deviceID, std::string legacyDeviceID,
                         std::weak_ptr<DeviceSource> source) {
    return std::make_shared<Device>(std::move(localizedName), std::move(deviceID), std::move(legacyDeviceID),
                                    std::move(source));
}

Device::Device(std::string localizedName, std::string deviceID, std::string legacyDeviceID,
               std::weak_ptr<DeviceSource> source)
    : localizedName_(std::move(localizedName)),
      deviceID_(std::move(deviceID)),
      legacyDeviceID_(std::move(legacyDeviceID)),
      source_(std::move(source)) {}

// Check and claim happen under one hold of the stream's mutex, so two devices adding the same
// stream at once cannot both get it. That mutex is released before the device's own is taken, so
// the two are not held together here.
bool Device::addStream(const StreamRef& stream, std::string* error) {
    if (!stream) {
        if (error) *error = "no stream";
        return false;
    }
    {
        std::lock_guard streamLock(stream->mutex_);
        if (!stream->device_.expired()) {
            if (error) *error = "the stream is already on a device";
            return false;
        }
        stream->device_ = weak_from_this();
    }
    std::lock_guard lock(mutex_);
    streams_.push_back(stream);
    return true;
}

std::vector<StreamRef> Device::streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

// Null when no provider is set or the provider has been destroyed.
std::shared_ptr<Provider> Device::provider() const {
    std::lock_guard lock(mutex_);
    return provider_.lock();
}

}  // namespace velorin::cmio
