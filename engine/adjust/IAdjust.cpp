// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/IAdjust.h"

namespace velorin {

// Runs a stage's entry and exit around hooks that derived stages override, and passes results to
// the delegate. A flag under its own mutex pairs each acquire with one release, however often the
// stage enters or leaves.
IAdjust::IAdjust(int sequenceID) : sequenceID_(sequenceID), adjustMetadata_(std::make_shared<AdjustMetadata>()) {}

ChannelRef IAdjust::channel() const {
    std::lock_guard lock(channelMutex_);
    return channel_;
}

void IAdjust::setChannel(ChannelRef channel) {
    std::lock_guard lock(channelMutex_);
    // The old channel moves into the parameter, which outlives the lock, so a last reference is
    // dropped with the mutex free.
    channel_.swap(channel);
}

void IAdjust::prepareAdjust() {
    prepareStage();
    std::lock_guard lock(resourcesMutex_);
    if (holdsSharedResources_) return;
    acquireSharedResources();
    // Set only after the acquire returned, so one that throws is not released later.
    holdsSharedResources_ = true;
}

void IAdjust::removeAdjust() {
    resetRemovedSetting();
    tearDown();
}

void IAdjust::resetRemovedSetting() { resetSetting(); }

void IAdjust::tearDown() {
    removeStage();
    std::lock_guard lock(resourcesMutex_);
    if (!holdsSharedResources_) return;
    releaseSharedResources();
    holdsSharedResources_ = false;
}

bool IAdjust::holdsSharedResources() const {
    std::lock_guard lock(resourcesMutex_);
    return holdsSharedResources_;
}

void IAdjust::deliver(const ChannelRef& channel, const media::PixelBufferRef& buffer) const {
    // The local shared pointer keeps the delegate alive through the call.
    if (auto target = delegate()) target->adjustResultWithSender(*this, channel, buffer);
}

void IAdjust::tellSettingChanged() const {
    if (auto target = delegate()) target->adjustSettingChanged(*this);
}

}  // namespace velorin
