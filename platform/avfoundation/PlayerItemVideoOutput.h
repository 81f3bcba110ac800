// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pull output of a player item's pictures. The item keeps its decoded
// pictures once, shared by every output added to it; each output remembers
// which picture it handed out last, so several readers can pull the same
// movie at their own pace. A picture handed out is shared: readers must not
// change its pixels.

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/dispatch/Queue.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/Time.h"

namespace velorin::avfoundation {

class PlayerItem;
class PlayerItemVideoOutput;

class PlayerItemOutputPullDelegate {
public:
    virtual ~PlayerItemOutputPullDelegate() = default;
    // New pictures are about to be available (after a request).
    virtual void outputMediaDataWillChange(const std::shared_ptr<PlayerItemVideoOutput>& output) = 0;
};

class PlayerItemVideoOutput : public std::enable_shared_from_this<PlayerItemVideoOutput> {
public:
    static std::shared_ptr<PlayerItemVideoOutput> create();

    // The item's time at a host-clock time; invalid while the output belongs
    // to no item.
    media::Time itemTimeForHostTime(media::Time hostTime) const;
    // Whether the picture due at `itemTime` differs from the one this output
    // handed out last.
    bool hasNewPixelBufferForItemTime(media::Time itemTime) const;
    // The picture due at `itemTime` (the latest one that starts at or before
    // it), or nothing; `displayTime` gets its time when given.
    media::PixelBufferRef copyPixelBufferForItemTime(media::Time itemTime, media::Time* displayTime = nullptr);

    void setDelegate(std::weak_ptr<PlayerItemOutputPullDelegate> delegate, dispatch::QueueRef queue);
    // One call of outputMediaDataWillChange on the delegate queue when the
    // next picture is decoded (`interval` seconds ahead of its time at most;
    // pictures are decoded a few ahead, so in practice at once).
    void requestNotificationOfMediaDataChangeWithAdvanceInterval(double interval);

private:
    friend class PlayerItem;
    PlayerItemVideoOutput() = default;
    void attach(const std::shared_ptr<PlayerItem>& item);
    void mediaDataArrived();

    mutable std::mutex mutex_;
    std::weak_ptr<PlayerItem> item_;
    uint64_t lastSequence_ = 0;  // 0: none handed out yet
    std::weak_ptr<PlayerItemOutputPullDelegate> delegate_;
    dispatch::QueueRef delegateQueue_;
    bool changeRequested_ = false;
};

}  // namespace velorin::avfoundation
