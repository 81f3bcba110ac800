// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/FilterAdjust.h"

#include <new>
#include <string>
#include <variant>

#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin {

FilterAdjust::FilterAdjust(int sequenceID)
    : IAdjust(sequenceID),
      sequnceTask_(SequenceTask<FilterFrame>::initWithLimitCount(kQueueLimit, dispatch::Queue::background())) {
    sequnceTask_->setReplaces(SequenceTask<FilterFrame>::newestOnly);
    adjustMetadata()->setAdjustCategory(AdjustCategory::lutFilter);
}

FilterAdjust::~FilterAdjust() {
    sequnceTask_->stop();
    sequnceTask_->clear();
}

std::optional<std::string> FilterAdjust::labelFile() const {
    const AdjustLabel label = adjustMetadata()->adjustLabel();
    if (const std::string* path = std::get_if<std::string>(&label)) return *path;
    return std::nullopt;
}

std::unique_ptr<FilterHub> FilterAdjust::loadHub(const std::optional<std::string>& file) {
    std::unique_ptr<FilterHub> hub;
    try {
        hub = std::make_unique<FilterHub>();
    } catch (const std::bad_alloc&) {
        log::error("filter: no memory for a LUT engine");
        return nullptr;
    }
    if (!file) {
        log::error("filter: the setting names no LUT file");
        return hub;
    }
    try {
        hub->loadLutModelHub(*file);
    } catch (const std::exception& error) {
        log::error(std::string("filter: ") + error.what());
    }
    return hub;
}

void FilterAdjust::warmHub(FilterHub& hub, const media::PixelBufferRef& frame) {
    if (!frame || frame->format() != media::PixelFormat::BGRA) return;
    media::PixelBufferLock pixels(frame, media::PixelBuffer::readOnly);
    if (const uint8_t* base = frame->baseAddress())
        hub.warmHub(base, static_cast<int32_t>(frame->bytesPerRow() / 4), static_cast<int32_t>(frame->height()));
}

bool FilterAdjust::isNewestLoad(uint64_t ticket) const {
    std::lock_guard lock(filterLock_);
    return ticket == tableTicket_;  // else a newer load, or a removal
}

bool FilterAdjust::loadNeeded() const {
    // A panel that asked for this file already, or a scene switch that
    // prepares a running stage again, needs no second load.
    return !tableRequested_ || requestedFile_ != labelFile();
}

void FilterAdjust::loadLabelTable() {
    const std::optional<std::string> file = labelFile();
    uint64_t ticket;
    {
        std::lock_guard lock(filterLock_);
        ticket = ++tableTicket_;
        tableRequested_ = true;
        requestedFile_ = file;
    }
    // Reading and parsing a cube file takes milliseconds: never on the
    // caller's thread (the GUI's) nor on the frame worker.
    std::weak_ptr<FilterAdjust> weak = weak_from_this();
    dispatch::Queue::global()->async([weak, ticket, file] {
        if (auto self = weak.lock(); !self || !self->isNewestLoad(ticket)) return;
        std::unique_ptr<FilterHub> hub = loadHub(file);
        // The first frame the new engine meets is the chain's newest frame run
        // again, or the next one, much like it: their colours' results are
        // worked out here (tens of milliseconds for a 1080p frame) instead of
        // on the frame road.
        media::PixelBufferRef newest;
        {
            auto self = weak.lock();
            if (!self || !self->isNewestLoad(ticket)) return;
            if (auto delegate = self->delegate()) newest = delegate->newestFrame();
        }
        if (hub) warmHub(*hub, newest);
        newest.reset();
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->filterLock_);
            if (ticket != self->tableTicket_) return;
            self->filterHub_.swap(hub);
            self->hubTicket_ = ticket;
        }
        self->tellSettingChanged();
        // The replaced engine (64 MiB) is freed here, outside the lock.
    });
}

void FilterAdjust::prepareStage() {
    sequnceTask_->setOutputDelegate(weak_from_this());
    sequnceTask_->setHandleDelegate(weak_from_this());
    bool load;
    {
        std::lock_guard lock(filterLock_);
        active_ = true;
        ++generation_;
        load = loadNeeded();
    }
    sequnceTask_->clear();
    sequnceTask_->run();
    if (load) loadLabelTable();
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
        ++tableTicket_;
        tableRequested_ = false;
        requestedFile_.reset();
    }
    // Giving back an engine's colour cache (up to 64 MiB) takes a while:
    // not on the caller's thread, which is the GUI's for a panel.
    if (hub) dispatch::Queue::global()->async([engine = std::shared_ptr<FilterHub>(std::move(hub))] {});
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
    // A label changed without a load asked for it: the load starts now, and
    // this frame keeps the engine there is.
    if (adjustMetadata()->takeValueChanged()) {
        bool load;
        {
            std::lock_guard lock(filterLock_);
            load = active_ && loadNeeded();
        }
        if (load) loadLabelTable();
    }
    std::lock_guard lock(filterLock_);
    if (!active_ || frame.generation != generation_) return {};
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
        // again) is stale. The hand-off itself runs outside the lock: it
        // runs the next stages, and the chain's removal of this stage takes
        // the lock while it holds the chain's stages.
        std::lock_guard lock(filterLock_);
        if (!active_ || result.generation != generation_) return;
    }
    deliver(result.channel, result.buffer);
}

bool FilterAdjust::tableReady() const {
    std::lock_guard lock(filterLock_);
    return tableRequested_ && hubTicket_ == tableTicket_;
}

bool FilterAdjust::hasTable() const {
    std::lock_guard lock(filterLock_);
    return filterHub_ && filterHub_->lut() && filterHub_->lut()->hasTable();
}

}  // namespace velorin
