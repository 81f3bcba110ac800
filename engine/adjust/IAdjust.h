// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One stage of the adjust chain.
//
// A stage takes a frame in adjustWithChannel() and answers it at most once by
// delivering a buffer (its result, or its input unchanged) to its delegate,
// either before the call returns (synchronous stages) or later on a worker of
// its own. The chain sets the delegate when the stage enters and clears it
// when the stage leaves, so late results of a removed stage go nowhere.
//
// Stages that use a resource shared by several stages (the segmentation
// runner) acquire it in acquireSharedResources() and give it back in
// releaseSharedResources(). The stage remembers whether it holds it: entering
// the chain again without having left (a scene switch re-prepares every stage
// of the scene) acquires nothing more, and a removal of a stage that does not
// hold it releases nothing.

#include <atomic>
#include <memory>
#include <mutex>

#include "core/Channel.h"
#include "engine/adjust/AdjustMetadata.h"
#include "engine/adjust/AdjustResultDelegate.h"
#include "engine/adjust/WeakDelegate.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

class IAdjust {
public:
    // A new setting record; no delegate, no channel, localAdjust false.
    explicit IAdjust(int sequenceID);
    virtual ~IAdjust() = default;
    IAdjust(const IAdjust&) = delete;
    IAdjust& operator=(const IAdjust&) = delete;

    std::shared_ptr<AdjustResultDelegate> delegate() const { return delegate_.get(); }
    void setDelegate(std::weak_ptr<AdjustResultDelegate> delegate) { delegate_.set(std::move(delegate)); }

    // The stage's place in the chain, fixed at creation.
    int sequenceID() const { return sequenceID_; }
    bool localAdjust() const { return localAdjust_.load(); }
    void setLocalAdjust(bool local) { localAdjust_.store(local); }
    // The stage's setting, shared with the panels that edit it.
    const AdjustMetadataRef& adjustMetadata() const { return adjustMetadata_; }
    ChannelRef channel() const;
    void setChannel(ChannelRef channel);

    // Called each time the stage enters the chain.
    void prepareAdjust();
    // Processes one frame (see above).
    virtual void adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) = 0;
    // Whether the stage may write into the buffer it is given (else it
    // leaves it as it came and delivers a buffer of its own, or that one).
    virtual bool changesItsInput() const { return true; }
    // Called when the stage is removed from the chain, also when it was not
    // in it: resetRemovedSetting(), then tearDown().
    void removeAdjust();
    // The two halves of removeAdjust() for a chain that tears a stage down
    // later than its removal is asked for: the setting goes back when the
    // removal is asked for (so a setting written after it stays), the stage
    // is torn down once no frame runs through it.
    void resetRemovedSetting();
    void tearDown();
    bool holdsSharedResources() const;

protected:
    virtual void prepareStage() {}
    // The setting a removed stage keeps; any thread, while frames may read it.
    virtual void resetSetting() {}
    virtual void removeStage() {}
    virtual void acquireSharedResources() {}
    virtual void releaseSharedResources() {}
    // Hands one result to the delegate, when there is one.
    void deliver(const ChannelRef& channel, const media::PixelBufferRef& buffer) const;
    // Tells the delegate, when there is one, that the setting took effect.
    void tellSettingChanged() const;

private:
    const int sequenceID_;
    std::atomic<bool> localAdjust_{false};
    const AdjustMetadataRef adjustMetadata_;
    WeakDelegate<AdjustResultDelegate> delegate_;
    mutable std::mutex channelMutex_;
    ChannelRef channel_;
    mutable std::mutex resourcesMutex_;
    bool holdsSharedResources_ = false;
};

using IAdjustRef = std::shared_ptr<IAdjust>;

}  // namespace velorin
