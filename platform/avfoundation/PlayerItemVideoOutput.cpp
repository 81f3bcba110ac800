// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/PlayerItemVideoOutput.h"

#include "platform/avfoundation/PlayerItem.h"

namespace velorin::avfoundation {

// Hands a player item's decoded pictures to one reader and remembers by sequence number which it
// gave out last. The time and picture calls copy the weak item link under the mutex, release the
// mutex and only then ask the item, so this lock is not held while the item works. In the other
// direction, mediaDataArrived answers an earlier request with one call on the delegate's queue.
std::shared_ptr<PlayerItemVideoOutput> PlayerItemVideoOutput::create() {
    return std::shared_ptr<PlayerItemVideoOutput>(new PlayerItemVideoOutput());
}

void PlayerItemVideoOutput::attach(const std::shared_ptr<PlayerItem>& item) {
    std::lock_guard lock(mutex_);
    item_ = item;
    // Every item starts its own numbering at 1, so a number kept from the former item could match
    // a picture of the new one and hide it.
    lastSequence_ = 0;
}

media::Time PlayerItemVideoOutput::itemTimeForHostTime(media::Time hostTime) const {
    std::shared_ptr<PlayerItem> item;
    {
        std::lock_guard lock(mutex_);
        item = item_.lock();
    }
    return item ? item->timeForHostTime(hostTime) : media::Time::invalid();
}

bool PlayerItemVideoOutput::hasNewPixelBufferForItemTime(media::Time itemTime) const {
    std::shared_ptr<PlayerItem> item;
    uint64_t last = 0;
    {
        std::lock_guard lock(mutex_);
        item = item_.lock();
        last = lastSequence_;
    }
    if (!item) return false;
    const auto picture = item->pictureAt(itemTime);
    // Any difference counts, not just a higher number: after picture 7 was handed out, 7 gives
    // false, while 8 or 6 gives true.
    return picture && picture->sequence != last;
}

media::PixelBufferRef PlayerItemVideoOutput::copyPixelBufferForItemTime(media::Time itemTime, media::Time* displayTime) {
    std::shared_ptr<PlayerItem> item;
    {
        std::lock_guard lock(mutex_);
        item = item_.lock();
    }
    if (!item) return nullptr;
    auto picture = item->pictureAt(itemTime);
    if (!picture) return nullptr;
    {
        std::lock_guard lock(mutex_);
        lastSequence_ = picture->sequence;
    }
    if (displayTime) *displayTime = picture->frame.itemTime;
    return std::move(picture->frame.pixelBuffer);
}

void PlayerItemVideoOutput::setDelegate(std::weak_ptr<PlayerItemOutputPullDelegate> delegate,
                                        dispatch::QueueRef queue) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    delegateQueue_ = queue ? std::move(queue) : dispatch::Queue::main();
}

void PlayerItemVideoOutput::requestNotificationOfMediaDataChangeWithAdvanceInterval(double /*interval*/) {
    std::lock_guard lock(mutex_);
    changeRequested_ = true;
}

void PlayerItemVideoOutput::mediaDataArrived() {
    std::weak_ptr<PlayerItemOutputPullDelegate> delegate;
    dispatch::QueueRef queue;
    {
        std::lock_guard lock(mutex_);
        // Without a queue the request stays pending until setDelegate has run. Otherwise it is
        // used up here, so several requests before one picture lead to a single call.
        if (!changeRequested_ || !delegateQueue_) return;
        changeRequested_ = false;
        delegate = delegate_;
        queue = delegateQueue_;
    }
    std::weak_ptr<PlayerItemVideoOutput> weakSelf = weak_from_this();
    queue->async([delegate, weakSelf] {
        auto d = delegate.lock();
        auto self = weakSelf.lock();
        if (d && self) d->outputMediaDataWillChange(self);
    });
}

}  // namespace velorin::avfoundation
