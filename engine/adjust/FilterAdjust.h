// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The colour-filter stage: recolours every frame in place with the 3-D LUT
// whose file the label names. It works on a queue of its own, whose worker
// (of background priority) takes the newest frame waiting: a frame offered
// while one waits takes its place, and the one it replaces gives no result.
// It delivers from that queue's worker.
//
// The table is read into a new engine (an engine keeps its colour cache) off
// the frame road and off the caller's thread: adding the stage, a panel's
// loadLabelTable() or a frame that finds the label's change flag set starts
// a load on the global queue. The load also runs the chain's newest frame
// through the new engine's colour cache, so that the first frames after the
// change find their colours there. Frames never wait for it: they keep the engine
// they have (none at first: unchanged) until the new one is ready, and the
// next frame takes it. Of loads that overlap, the newest request wins. A file
// that cannot be read leaves frames unchanged; its error is logged here and
// goes no further. Removing the stage drops its engine, any load on its way
// and the frames still waiting, and frames queued before a removal never come
// out after the stage is added again.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
    // Reads the file the label names into a new engine, off the caller's
    // thread (see above); a panel calls it right after changing the label.
    void loadLabelTable();
    // Whether the stage holds an engine with a table (for the panels and tests).
    bool hasTable() const;
    // Whether the newest load has ended, with a table or without one.
    bool tableReady() const;

protected:
    void prepareStage() override;
    void removeStage() override;

private:
    // The file the label names, if it names one.
    std::optional<std::string> labelFile() const;
    // A new engine with `file`'s table; an engine without a table when there
    // is no file or it is refused; nothing when no engine can be made.
    static std::unique_ptr<FilterHub> loadHub(const std::optional<std::string>& file);
    // Enters the colours of a 'BGRA' frame in the hub's cache; reads the frame only.
    static void warmHub(FilterHub& hub, const media::PixelBufferRef& frame);
    // Whether load number `ticket` is still the newest.
    bool isNewestLoad(uint64_t ticket) const;
    // Under filterLock_: whether the label's file has not been asked for yet.
    bool loadNeeded() const;

    const std::shared_ptr<SequenceTask<FilterFrame>> sequnceTask_;
    mutable std::mutex filterLock_;
    // Under filterLock_:
    std::unique_ptr<FilterHub> filterHub_;
    bool active_ = false;      // between prepare and remove
    uint64_t generation_ = 0;  // a new run on every prepare and remove
    // The newest load (numbered; removal ends every load), the file it reads
    // and the number of the load that made filterHub_.
    uint64_t tableTicket_ = 0;
    bool tableRequested_ = false;
    std::optional<std::string> requestedFile_;
    uint64_t hubTicket_ = 0;
};

}  // namespace velorin
