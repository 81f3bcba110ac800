// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera extension's provider: one provider with the one virtual camera
// "Velorin IO". It accepts every client and answers only the manufacturer.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "camera-extension/ExtensionDeviceSource.h"
#include "camera-extension/LoopbackMirror.h"
#include "camera-extension/LoopbackWatch.h"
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

    // Where the mirror looks for its node and how it opens it.
    struct MirrorOptions {
        LoopbackWatch::Options watch;  // default find: the node whose card name is the device's name
        std::function<std::unique_ptr<FrameWriter>(const std::string& node)> open;  // default LoopbackNode::open
    };

    // Feeds the v4l2loopback node named after the device, as an in-process
    // reader of the source stream, whenever there is one: a node that
    // appears later starts the mirror, one that goes stops it. Call once,
    // after the service started.
    void startLoopbackMirror(MirrorOptions options = {});
    // The node mirrored into now, and the frames written into it.
    std::optional<std::string> mirroredNode() const;
    uint64_t mirroredFrames() const;

    cmio::ProviderRef provider;
    std::shared_ptr<ExtensionDeviceSource> deviceSource;

    ExtensionProviderSource() = default;

private:
    void mirrorInto(const std::optional<std::string>& node);

    mutable std::mutex mirrorMutex_;
    std::shared_ptr<LoopbackMirror> mirror_;
    std::optional<std::string> mirrorNode_;
    std::function<std::unique_ptr<FrameWriter>(const std::string&)> openWriter_;
    // Last: it reports into the members above from its thread until it is gone.
    std::unique_ptr<LoopbackWatch> watch_;
};

}  // namespace velorin
