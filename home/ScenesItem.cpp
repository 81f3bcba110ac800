// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/ScenesItem.h"

#include "core/GenerateUUID.h"
#include "core/NotificationDefines.h"
#include "home/FrameImage.h"
#include "platform/dispatch/Queue.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

ScenesItemRef ScenesItem::create(bool addScenes, std::shared_ptr<Layer> layer, SceneChanged sceneChanged,
                                 std::shared_ptr<AdjustService> adjustService) {
    ScenesItemRef scene(new ScenesItem(addScenes, std::move(layer), std::move(sceneChanged), std::move(adjustService)));
    if (!addScenes && scene->adjustService_) {
        scene->adjustService_->setOriginalDelegate(scene->scenesId_, scene);
        scene->registered_ = true;
    }
    return scene;
}

ScenesItem::ScenesItem(bool addScenes, std::shared_ptr<Layer> layer, SceneChanged sceneChanged,
                       std::shared_ptr<AdjustService> adjustService)
    : scenesId_(GenerateUUID::generateUUID()),
      sceneChanged_(std::move(sceneChanged)),
      adjustService_(std::move(adjustService)),
      layer_(std::move(layer)) {
    addScenes_ = addScenes;
}

ScenesItem::~ScenesItem() { leaveAdjustService(); }

void ScenesItem::setSelected(bool selected) {
    home::checkMainThread("selected");
    selected_ = selected;
    Q_EMIT selectedChanged();
    activate();
}

Channel ScenesItem::channel() const {
    std::lock_guard lock(channelLock_);
    return channel_;
}

void ScenesItem::setDeviceIdentifer(std::string deviceId) {
    {
        std::lock_guard lock(channelLock_);
        channel_.deviceIdentifer = std::move(deviceId);
    }
    Q_EMIT channelChanged();
}

std::optional<std::string> ScenesItem::disConnectedChannelID() const {
    std::lock_guard lock(channelLock_);
    return disConnectedChannelID_;
}

void ScenesItem::setSource(const Channel& source) {
    {
        std::lock_guard lock(channelLock_);
        channel_.channelIdentifer = source.channelIdentifer;
        channel_.deviceIdentifer = source.deviceIdentifer;
        channel_.sourceType = source.sourceType;
        channel_.deviceName = source.deviceName;
    }
    Q_EMIT channelChanged();
    if (!source.deviceName.empty()) setTitle(source.deviceName);
    setHasSource(true);
    if (selected_ && !addScenes_ && adjustService_) adjustService_->switchScene(scenesId_, channelRef());
}

void ScenesItem::activate() {
    if (selected_ && !addScenes_) {
        if (adjustService_) adjustService_->switchScene(scenesId_, channelRef());
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::changeScene, shared_from_this());
    }
    if (addScenes_) return;
    if (sceneChanged_) {
        sceneChanged_(*this, false);
        sceneChanged_(*this, true);
    }
}

void ScenesItem::disconnect() {
    {
        std::lock_guard lock(channelLock_);
        disConnectedChannelID_ = channel_.channelIdentifer;
        channel_.channelIdentifer.clear();
        channel_.deviceIdentifer.clear();
    }
    Q_EMIT channelChanged();
    std::weak_ptr<ScenesItem> weak = weak_from_this();
    dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) {
            self->setHasSource(false);
            self->setFrame(nullptr);
        }
    });
}

void ScenesItem::leaveAdjustService() {
    if (!registered_ || !adjustService_) return;
    adjustService_->removeOriginalDelegate(scenesId_);
    registered_ = false;
}

void ScenesItem::originalOutputWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    if (!channel) return;
    std::optional<std::string> disconnected;
    {
        std::lock_guard lock(channelLock_);
        if (channel->channelIdentifer != channel_.channelIdentifer) return;
        disconnected = disConnectedChannelID_;
    }
    const bool makeThumbnail = count_ % kThumbnailEvery == 0;
    ++count_;
    if (!makeThumbnail || disconnected == channel->channelIdentifer) return;
    auto image = imageFromPixelBuffer(buffer);
    std::weak_ptr<ScenesItem> weak = weak_from_this();
    dispatch::Queue::main()->async([weak, image] {
        if (auto self = weak.lock()) self->setFrame(image);
    });
}

}  // namespace velorin
