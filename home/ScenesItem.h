// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One tile of the scenes bar: the source it binds (a copy of that source's
// channel), the camera box saved for it, the background chosen while it was
// current and a live thumbnail. The add tile is a ScenesItem too (addScenes).
//
// Threads: the published fields, cameraBox and backgroundSource belong to
// the main thread. The scene's own channel is also read on the adjust worker
// (the thumbnail of each unprocessed frame), so it sits behind a small lock
// and is handed out as a copy; `count` is touched on the worker only.
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/Channel.h"
#include "engine/adjust/AdjustService.h"
#include "engine/composition/Layer.h"
#include "home/CameraBox.h"
#include "engine/adjust/OriginalOutputDelegate.h"
#include "engine/composition/Rect.h"
#include "home/BackgroundItem.h"
#include "home/LatestFrame.h"
#include "home/Published.h"
#include "platform/imaging/Image.h"
#include "platform/media/PixelBufferPool.h"

namespace velorin {

class ScenesItem;
using ScenesItemRef = std::shared_ptr<ScenesItem>;

class ScenesItem : public QObject, public OriginalOutputDelegate, public std::enable_shared_from_this<ScenesItem> {
    Q_OBJECT
    Q_PROPERTY(bool hasSource READ hasSource WRITE setHasSource NOTIFY hasSourceChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool addScenes READ addScenes WRITE setAddScenes NOTIFY addScenesChanged)
    Q_PROPERTY(bool showMore READ showMore WRITE setShowMore NOTIFY showMoreChanged)
    Q_PROPERTY(bool showAddSourceList READ showAddSourceList WRITE setShowAddSourceList NOTIFY
                   showAddSourceListChanged)
    Q_PROPERTY(bool selectElement READ selectElement WRITE setSelectElement NOTIFY selectElementChanged)
    Q_PROPERTY(velorin::imaging::ImageRef frame READ frame WRITE setFrame NOTIFY frameChanged)
    Q_PROPERTY(std::string title READ title WRITE setTitle NOTIFY titleChanged)

public:
    // Reports selection changes: (the scene, false) then (the scene, true).
    using SceneChanged = std::function<void(ScenesItem&, bool)>;
    static constexpr int64_t kThumbnailEvery = 10;
    // A thumbnail is this wide (twice the tile's picture, for screens of
    // double density), its height following the frame's aspect.
    static constexpr int kThumbnailWidth = 220;

    // The only way to make one. A scene that is not the add tile registers
    // itself with the adjust service under its id for the unprocessed frames.
    static ScenesItemRef create(bool addScenes, std::shared_ptr<Layer> layer, SceneChanged sceneChanged,
                                std::shared_ptr<AdjustService> adjustService = AdjustService::shared());
    ~ScenesItem() override;

    const std::string& scenesId() const { return scenesId_; }

    VELORIN_PUBLISHED(bool, hasSource, setHasSource) = false;
    VELORIN_PUBLISHED(bool, addScenes, setAddScenes) = false;
    VELORIN_PUBLISHED(bool, showMore, setShowMore) = false;
    VELORIN_PUBLISHED(bool, showAddSourceList, setShowAddSourceList) = false;
    VELORIN_PUBLISHED(bool, selectElement, setSelectElement) = false;
    VELORIN_PUBLISHED(imaging::ImageRef, frame, setFrame);
    VELORIN_PUBLISHED(std::string, title, setTitle);

public:
    bool selected() const { return selected_; }
    // Every write runs activate(), whatever the value.
    void setSelected(bool selected);

    // Main thread. The camera box as the scene was left, with the preview
    // size it was in (the preview may have another size when the scene is
    // shown again); none: the box fills the preview.
    std::optional<CameraBox> cameraBox;
    BackgroundItemRef backgroundSource;

    // A copy of the scene's own channel (empty ids while unbound).
    Channel channel() const;
    ChannelRef channelRef() const { return std::make_shared<Channel>(channel()); }
    void setDeviceIdentifer(std::string deviceId);
    std::optional<std::string> disConnectedChannelID() const;

    // Binds the source: its ids, type and name; the name becomes the title.
    void setSource(const Channel& source);
    void activate();
    // The source went away: the ids go, the old channel id is kept.
    void disconnect();
    void leaveAdjustService();

    // Every unprocessed frame, on the adjust worker: every 10th frame of the
    // scene's own channel becomes the thumbnail.
    void originalOutputWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override;

    // The pool the thumbnails come from (none before the first); any thread.
    std::shared_ptr<const media::PixelBufferPool> thumbnailPool() const;

    const std::shared_ptr<Layer>& layer() const { return layer_; }
    const std::shared_ptr<AdjustService>& adjustService() const { return adjustService_; }

Q_SIGNALS:
    void hasSourceChanged();
    void selectedChanged();
    void addScenesChanged();
    void showMoreChanged();
    void showAddSourceListChanged();
    void selectElementChanged();
    void frameChanged();
    void titleChanged();
    // The scene's own channel ids changed (bound, rebound, chosen, disconnected).
    void channelChanged();

private:
    ScenesItem(bool addScenes, std::shared_ptr<Layer> layer, SceneChanged sceneChanged,
               std::shared_ptr<AdjustService> adjustService);

    const std::string scenesId_;
    bool selected_ = false;
    SceneChanged sceneChanged_;
    std::shared_ptr<AdjustService> adjustService_;
    std::shared_ptr<Layer> layer_;
    bool registered_ = false;

    mutable std::mutex channelLock_;
    Channel channel_;
    std::optional<std::string> disConnectedChannelID_;

    int64_t count_ = 0;  // adjust worker only
    // Thumbnails at thumbnail size from a pool of that size (made anew on the
    // adjust worker when the frame's size changes, under channelLock_),
    // handed to the main thread through one slot, so a busy main thread sees
    // only the newest.
    std::shared_ptr<media::PixelBufferPool> thumbnailPool_;
    std::unique_ptr<LatestFrame<imaging::ImageRef>> thumbnails_;  // made by create()
};

}  // namespace velorin
