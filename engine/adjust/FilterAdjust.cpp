// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/FilterAdjust.h"

#include <new>
#include <string>
#include <variant>

#include "platform/log/Log.h"

namespace velorin {

FilterAdjust::FilterAdjust(int sequenceID)
    : IAdjust(sequenceID), sequnceTask_(SequenceTask<FilterFrame>::initWithLimitCount(kQueueLimit)) {
    adjustMetadata()->setAdjustCategory(AdjustCategory::lutFilter);
}

FilterAdjust::~FilterAdjust() {
    sequnceTask_->stop();
    sequnceTask_->clear();
}

std::unique_ptr<FilterHub> FilterAdjust::loadHub() const {
    std::unique_ptr<FilterHub> hub;
    try {
        hub = std::make_unique<FilterHub>();
    } catch (const std::bad_alloc&) {
        log::error("filter: no memory for a LUT engine");
        return nullptr;
    }
    const AdjustLabel label = adjustMetadata()->adjustLabel();
    const std::string* path = std::get_if<std::string>(&label);
    if (!path) {
        log::error("filter: the setting names no LUT file");
        return hub;
    }
    try {
        hub->loadLutModelHub(*path);
    } catch (const std::exception& error) {
        log::error(std::string("filter: ") + error.what());
    }
    return hub;
}

void FilterAdjust::prepareStage() {
    sequnceTask_->setOutputDelegate(weak_from_this());
    sequnceTask_->setHandleDelegate(weak_from_this());
    std::unique_ptr<FilterHub> hub = loadHub();
    {
        std::lock_guard lock(filterLock_);
        filterHub_.swap(hub);
        active_ = true;
        ++generation_;
    }
    sequnceTask_->clear();
    sequnceTask_->run();
    // The old engine (64 MiB) is freed here, outside the lock.
}

void FilterAdjust::removeStage() {
    sequnceTask_->stop();
    sequnceTask_->clear();
    std::unique_ptr<FilterHub> hub;
    {
        std::lock_guard lock(filterLock_);
        filterHub_.swap(hub);
        active_ = false;
        ++generation_;
    }
}

void FilterAdjust::adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    setChannel(channel);
    uint64_t generation;
    {
        std::lock_guard lock(filterLock_);
        generation = generation_;
    }
    // A full queue refuses the frame: it ends here, without a result.
    sequnceTask_->sendData(FilterFrame{channel, buffer, generation});
}

FilterFrame FilterAdjust::handleEvent(const FilterFrame& frame) {
    std::lock_guard lock(filterLock_);
    if (!active_ || frame.generation != generation_) return {};
    if (adjustMetadata()->takeValueChanged()) {
        filterHub_.reset();  // never two engines at once
        filterHub_ = loadHub();
    }
    const media::PixelBufferRef& buffer = frame.buffer;
    if (!filterHub_ || buffer->format() != media::PixelFormat::BGRA) return frame;
    media::PixelBufferLock pixels(buffer);
    uint8_t* base = buffer->baseAddress();
    if (!base) return {};
    // Rows are addressed by the bytes per row; spare pixels at the row ends
    // are recoloured too.
    filterHub_->effectHub(base, static_cast<int32_t>(buffer->bytesPerRow() / 4), static_cast<int32_t>(buffer->height()));
    return frame;
}

void FilterAdjust::outputEvent(const FilterFrame& result) {
    if (!result.buffer || !result.channel) return;
    {
        // A frame finished while the stage was removed (and maybe added
        // again) is stale. The hand-off itself runs outside the lock: the
        // chain takes its own lock there, and removal comes with it held.
        std::lock_guard lock(filterLock_);
        if (!active_ || result.generation != generation_) return;
    }
    deliver(result.channel, result.buffer);
}

bool FilterAdjust::hasTable() const {
    std::lock_guard lock(filterLock_);
    return filterHub_ && filterHub_->lut() && filterHub_->lut()->hasTable();
}

}  // namespace velorin
