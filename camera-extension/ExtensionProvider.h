// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera extension's provider: one provider with the one virtual camera
// "Velorin IO". It accepts every client and answers only the manufacturer.

#include <memory>
#include <string>

#include "camera-extension/ExtensionDeviceSource.h"
#include "camera-extension/LoopbackMirror.h"
#include "platform/cmio/Provider.h"
#include "platform/cmio/Sources.h"

namespace velorin {

class ExtensionProviderSource : public cmio::ProviderSource,
                                public std::enable_shared_from_this<ExtensionProviderSource> {
public:
    // Without a client queue the layer picks the queue of the source calls.
    // Stops the process when the device cannot be added.
    static std::shared_ptr<ExtensionProviderSource> create(dispatch::QueueRef clientQueue = nullptr,
                                                           std::string serviceName = "VelorinXExtension");

    bool connectClient(const cmio::Client& client, std::string* error) override;
    void disconnectClient(const cmio::Client& client) override;
    cmio::PropertySet availableProperties() override;
    std::optional<cmio::ProviderProperties> providerProperties(const cmio::PropertySet& requested) override;
    bool setProviderProperties(const cmio::ProviderProperties& properties) override;

    // Feeds the v4l2loopback node named after the device, when there is one,
    // as an in-process reader of the source stream. Call after the service started.
    void startLoopbackMirror();

    cmio::ProviderRef provider;
    std::shared_ptr<ExtensionDeviceSource> deviceSource;

    ExtensionProviderSource() = default;

private:
    std::shared_ptr<LoopbackMirror> mirror;
};

}  // namespace velorin
