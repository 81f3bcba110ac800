// SPDX-License-Identifier: GPL-3.0-or-later
#include "camera-extension/ExtensionProvider.h"

#include "camera-extension/cameraStreamSource.h"
#include "platform/log/Log.h"

namespace velorin {

// Publishes the camera through a provider and copies its source stream into a v4l2loopback node
// while one exists. After create has built the provider and its device, startLoopbackMirror sets a
// watch whose reports go to mirrorInto. That method opens a writer for the node, wraps it in a
// mirror and registers the mirror as a local reader of the stream. The current mirror, its node
// and the open function are shared between threads under mirrorMutex_.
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

// connectClient records nothing about a client, so there is nothing to undo here.
void ExtensionProviderSource::disconnectClient(const cmio::Client&) {}

cmio::PropertySet ExtensionProviderSource::availableProperties() { return {cmio::property::providerManufacturer}; }

std::optional<cmio::ProviderProperties> ExtensionProviderSource::providerProperties(const cmio::PropertySet& requested) {
    cmio::ProviderProperties answer(requested);
    if (answer.isRequested(cmio::property::providerManufacturer))
        answer.set(cmio::property::providerManufacturer, std::string("Velorin Camera Manufacturer"));
    return answer;
}

bool ExtensionProviderSource::setProviderProperties(const cmio::ProviderProperties&) { return true; }

void ExtensionProviderSource::startLoopbackMirror(MirrorOptions options) {
    // A second call leaves the running watch alone and drops its own options.
    if (watch_) return;
    const std::string name = deviceSource->device->localizedName();
    // The name is captured by value because the watch goes on using this function after the call
    // has returned.
    if (!options.watch.find)
        options.watch.find = [name](const std::string& folder) { return LoopbackNode::find(name, folder); };
    if (!options.open) {
        options.open = [](const std::string& node) {
            return LoopbackNode::open(node, ExtensionDeviceSource::kFrameWidth, ExtensionDeviceSource::kFrameHeight);
        };
    }
    {
        std::lock_guard lock(mirrorMutex_);
        // Stored before the watch exists, since mirrorInto starts nothing while openWriter_ is
        // empty and a first report would be lost.
        openWriter_ = std::move(options.open);
    }
    log::info("looking for a v4l2loopback node named \"" + name + "\" in " + options.watch.folder);
    watch_ = std::make_unique<LoopbackWatch>(std::move(options.watch),
                                             [this](const std::optional<std::string>& node) { mirrorInto(node); });
    if (!mirroredNode()) log::info("no v4l2loopback node named \"" + name + "\": not mirroring until one appears");
}

// A report first ends the current mirror, even when it names the same node, and then starts a new
// one; an empty report only ends it. The lock spans the whole change, so mirroredNode and
// mirroredFrames never see it half done.
void ExtensionProviderSource::mirrorInto(const std::optional<std::string>& node) {
    const auto& stream = deviceSource->streamSource()->stream;
    std::lock_guard lock(mirrorMutex_);
    if (mirror_) {
        stream->stopLocalReader();
        // Logged before the resets; mirror_ and mirrorNode_ are set and cleared together, so the
        // node is present here.
        log::info("stopped mirroring into " + *mirrorNode_);
        mirror_.reset();
        mirrorNode_.reset();
    }
    if (!node || !openWriter_) return;
    auto writer = openWriter_(*node);
    // A node that cannot be opened leaves the camera unmirrored until the next report.
    if (!writer) return;
    mirror_ = std::make_shared<LoopbackMirror>(std::move(writer), ExtensionDeviceSource::kFrameWidth,
                                               ExtensionDeviceSource::kFrameHeight);
    mirrorNode_ = *node;
    // The reader shares ownership of the mirror instead of capturing this, so a frame still being
    // delivered keeps its mirror and writer alive after mirror_ is reset.
    stream->startLocalReader([target = mirror_](const media::SampleBufferRef& sample) { target->write(sample); },
                             [path = *node](bool started) {
                                 if (started)
                                     log::info("mirroring the camera into " + path);
                                 else
                                     log::error("could not start mirroring into " + path);
                             });
}

std::optional<std::string> ExtensionProviderSource::mirroredNode() const {
    std::lock_guard lock(mirrorMutex_);
    return mirrorNode_;
}

uint64_t ExtensionProviderSource::mirroredFrames() const {
    std::lock_guard lock(mirrorMutex_);
    // The count belongs to the current mirror, so it starts again from 0 with each new one.
    return mirror_ ? mirror_->framesWritten() : 0;
}

}  // namespace velorin
