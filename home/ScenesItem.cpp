// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/ScenesItem.h"

#include <algorithm>

#include "core/GenerateUUID.h"
#include "core/NotificationDefines.h"
#include "core/VImageConvert.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

// Ties a source's channel to a tile and turns its unprocessed frames into thumbnails. Frames
// arrive on the adjust worker, are checked against the channel, thinned, scaled and offered to the
// LatestFrame slot, whose callback sets the published frame. Selecting the tile, or giving a
// selected one a new source, points the adjust service at its channel. Slot and delegate are set
// up after construction, because both need the shared pointer.
ScenesItemRef ScenesItem::create(bool addScenes, std::shared_ptr<Layer> layer, SceneChanged sceneChanged,
                                 std::shared_ptr<AdjustService> adjustService) {
    ScenesItemRef scene(new ScenesItem(addScenes, std::move(layer), std::move(sceneChanged), std::move(adjustService)));
    scene->thumbnails_ = std::make_unique<LatestFrame<imaging::ImageRef>>(
        [weak = std::weak_ptr<ScenesItem>(scene)](imaging::ImageRef image) {
            if (auto self = weak.lock()) self->setFrame(std::move(image));
        });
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
    // A deselection comes through here as well: it skips the switch and the notification, but
    // sceneChanged_ is still called.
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
    // Emitted after the lock is released: a directly connected slot may call channel(), which
    // takes the same non-recursive mutex.
    Q_EMIT channelChanged();
}

std::optional<std::string> ScenesItem::disConnectedChannelID() const {
    std::lock_guard lock(channelLock_);
    return disConnectedChannelID_;
}

void ScenesItem::setSource(const Channel& source) {
    const std::string name = source.deviceName;
    {
        std::lock_guard lock(channelLock_);
        channel_.channelIdentifer = source.channelIdentifer;
        channel_.deviceIdentifer = source.deviceIdentifer;
        channel_.sourceType = source.sourceType;
        channel_.deviceName = name;
    }
    Q_EMIT channelChanged();
    // An unnamed source leaves the previous title standing, although the channel's own name
    // becomes empty.
    if (!name.empty()) setTitle(name);
    setHasSource(true);
    // A selected scene that is bound anew has to pass on its new channel; changeScene is not
    // posted, as the scene itself stays the same.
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
        // Saved before the ids are cleared; originalOutputWithChannel() makes no thumbnail for a
        // channel with this id.
        disConnectedChannelID_ = channel_.channelIdentifer;
        channel_.channelIdentifer.clear();
        channel_.deviceIdentifer.clear();
    }
    Q_EMIT channelChanged();
    // A thumbnail still on its way must not bring the picture back.
    thumbnails_->withdraw();
    // The ids go at once, but the published fields belong to the main thread, so hasSource stays
    // true until this task runs.
    dispatch::postToMain(weak_from_this(), [](ScenesItem& self) {
        self.setHasSource(false);
        self.setFrame(nullptr);
    });
}

std::shared_ptr<const media::PixelBufferPool> ScenesItem::thumbnailPool() const {
    std::lock_guard lock(channelLock_);
    return thumbnailPool_;
}

void ScenesItem::leaveAdjustService() {
    // The flag makes a second call do nothing, so the destructor may follow an explicit leave.
    if (!registered_ || !adjustService_) return;
    adjustService_->removeOriginalDelegate(scenesId_);
    registered_ = false;
}

void ScenesItem::originalOutputWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    if (!channel) return;
    std::optional<std::string> disconnected;
    {
        std::lock_guard lock(channelLock_);
        // Frames of other channels leave before the count, so only the scene's own frames set the
        // thumbnail rhythm.
        if (channel->channelIdentifer != channel_.channelIdentifer) return;
        disconnected = disConnectedChannelID_;
    }
    // Counts 0, 10, 20 and so on pass, so the first frame already gives a picture.
    const bool makeThumbnail = count_ % kThumbnailEvery == 0;
    ++count_;
    if (!makeThumbnail || disconnected == channel->channelIdentifer) return;
    if (!buffer || buffer->format() != media::PixelFormat::BGRA || buffer->width() < 1) return;
    const int width = std::min(kThumbnailWidth, buffer->width());
    // A 1920x1080 frame gives 1080 * 220 / 1920 = 123 rows, rounded down. The product is taken in
    // 64 bits against overflow, and a very flat frame keeps at least one row. Frames narrower than
    // 220 are not enlarged.
    const int height = std::max(1, static_cast<int>(static_cast<int64_t>(buffer->height()) * width / buffer->width()));
    // Read without the lock because the pool is replaced only in this method, on the worker; the
    // lock below is for thumbnailPool() callers on other threads.
    if (!thumbnailPool_ || thumbnailPool_->attributes().width != width ||
        thumbnailPool_->attributes().height != height) {
        auto pool = media::PixelBufferPool::create({.width = width, .height = height});
        std::lock_guard lock(channelLock_);
        thumbnailPool_ = std::move(pool);
    }
    auto scaled = VImageConvert::scaleInBands(buffer, width, height, 1, thumbnailPool_.get());
    // A frame already of thumbnail size is shown as it is: the views only read it.
    if (scaled) thumbnails_->offer(imaging::Image::over(std::move(scaled), imaging::AlphaMode::straight));
}

}  // namespace velorin
