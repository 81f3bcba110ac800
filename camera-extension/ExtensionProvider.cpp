// SPDX-License-Identifier: GPL-3.0-or-later
#include "camera-extension/ExtensionProvider.h"

#include "camera-extension/cameraStreamSource.h"
#include "platform/log/Log.h"

namespace velorin {

std::shared_ptr<ExtensionProviderSource> ExtensionProviderSource::create(dispatch::QueueRef clientQueue,
                                                                         std::string serviceName) {
    auto self = std::make_shared<ExtensionProviderSource>();
    self->provider = cmio::Provider::create(self->weak_from_this(), std::move(clientQueue), std::move(serviceName));
    self->deviceSource = ExtensionDeviceSource::create("Velorin IO");
    std::string error;
    if (!self->provider->addDevice(self->deviceSource->device, &error)) log::fatal("Failed to add device: " + error);
    return self;
}

bool ExtensionProviderSource::connectClient(const cmio::Client&, std::string*) { return true; }

void ExtensionProviderSource::disconnectClient(const cmio::Client&) {}

cmio::PropertySet ExtensionProviderSource::availableProperties() { return {cmio::property::providerManufacturer}; }

std::optional<cmio::ProviderProperties> ExtensionProviderSource::providerProperties(const cmio::PropertySet& requested) {
    cmio::ProviderProperties answer(requested);
    if (answer.isRequested(cmio::property::providerManufacturer))
        answer.set(cmio::property::providerManufacturer, std::string("Velorin Camera Manufacturer"));
    return answer;
}

bool ExtensionProviderSource::setProviderProperties(const cmio::ProviderProperties&) { return true; }

void ExtensionProviderSource::startLoopbackMirror() {
    const auto path = LoopbackNode::find(deviceSource->device->localizedName());
    if (!path) {
        log::info("no v4l2loopback node named \"" + deviceSource->device->localizedName() + "\": not mirroring");
        return;
    }
    auto writer = LoopbackNode::open(*path, ExtensionDeviceSource::kFrameWidth, ExtensionDeviceSource::kFrameHeight);
    if (!writer) return;
    mirror = std::make_shared<LoopbackMirror>(std::move(writer), ExtensionDeviceSource::kFrameWidth,
                                              ExtensionDeviceSource::kFrameHeight);
    auto target = mirror;
    deviceSource->streamSource()->stream->startLocalReader(
        [target](const media::SampleBufferRef& sample) { target->write(sample); },
        [path = *path](bool started) {
            if (started)
                log::info("mirroring the camera into " + path);
            else
                log::error("could not start mirroring into " + path);
        });
}

}  // namespace velorin
