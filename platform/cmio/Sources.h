// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a camera provider program implements: the answers of its provider, its
// devices and their streams. The layer calls every one of these serially on the
// provider's callback queue, and only asks a source for properties it lists as
// available.

#include <string>
#include <vector>

#include "platform/cmio/Client.h"
#include "platform/cmio/Properties.h"
#include "platform/cmio/StreamFormat.h"

namespace velorin::cmio {

class ProviderSource {
public:
    virtual ~ProviderSource() = default;
    // False refuses the client (it is disconnected).
    virtual bool connectClient(const Client& client, std::string* error) = 0;
    virtual void disconnectClient(const Client& client) = 0;
    virtual PropertySet availableProperties() = 0;
    virtual std::optional<ProviderProperties> providerProperties(const PropertySet& requested) = 0;
    virtual bool setProviderProperties(const ProviderProperties& properties) = 0;
};

class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    virtual PropertySet availableProperties() = 0;
    virtual std::optional<DeviceProperties> deviceProperties(const PropertySet& requested) = 0;
    virtual bool setDeviceProperties(const DeviceProperties& properties) = 0;
};

class StreamSource {
public:
    virtual ~StreamSource() = default;
    virtual std::vector<StreamFormat> formats() = 0;
    virtual PropertySet availableProperties() = 0;
    virtual std::optional<StreamProperties> streamProperties(const PropertySet& requested) = 0;
    virtual bool setStreamProperties(const StreamProperties& properties) = 0;
    // Asked before each client's first start; false refuses that start.
    virtual bool authorizedToStartStream(const Client& client) = 0;
    virtual bool startStream(std::string* error) = 0;
    virtual bool stopStream(std::string* error) = 0;
};

}  // namespace velorin::cmio
