// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The colour-filter stage: recolours every frame in place with the 3-D LUT
// whose file the label names. It works on a queue of its own (at most 4
// frames wait; a frame offered to a full queue is dropped without a result)
// and delivers from that queue's worker.
//
// Adding the stage loads the file into a new engine; a label change is picked
// up by the next frame the worker takes (a new engine again, since an engine
// keeps its colour cache). A file that cannot be read leaves frames unchanged;
// its error is logged here and goes no further. Removing the stage drops the
// frames still waiting, and frames queued before a removal never come out
// after the stage is added again.

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/SequenceTask.h"
#include "engine/color/FilterHub.h"
#include "engine/adjust/IAdjust.h"

namespace velorin {

// One queued frame and the stage's run it belongs to.
struct FilterFrame {
    ChannelRef channel;
    media::PixelBufferRef buffer;
    uint64_t generation = 0;
    explicit operator bool() const { return static_cast<bool>(buffer); }
};

class FilterAdjust final : public IAdjust,
                           public HandleDelegate<FilterFrame>,
                           public OutputDelegate<FilterFrame>,
                           public std::enable_shared_from_this<FilterAdjust> {
public:
    static constexpr int32_t kQueueLimit = 4;

    // Category 5, no label. Make it with std::make_shared: the queue's worker
    // reaches the stage through a weak reference.
    explicit FilterAdjust(int sequenceID);
    ~FilterAdjust() override;

    void adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override;

    // The queue's work step (recolour under filterLock) and consumer.
    FilterFrame handleEvent(const FilterFrame& frame) override;
    void outputEvent(const FilterFrame& result) override;

    const std::shared_ptr<SequenceTask<FilterFrame>>& sequnceTask() const { return sequnceTask_; }
    // Whether the stage holds an engine with a table (for the panels and tests).
    bool hasTable() const;

protected:
    void prepareStage() override;
    void removeStage() override;

private:
    // A new engine with the label's file; nothing when no engine can be made.
    std::unique_ptr<FilterHub> loadHub() const;

    const std::shared_ptr<SequenceTask<FilterFrame>> sequnceTask_;
    mutable std::mutex filterLock_;
    std::unique_ptr<FilterHub> filterHub_;  // under filterLock_
    bool active_ = false;                   // between prepare and remove; under filterLock_
    uint64_t generation_ = 0;               // under filterLock_; a new run on every prepare and remove
};

}  // namespace velorin
