// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scene: its elements, keyed by id, composed 25 times a second while at
// least one output has started the layer (starts and stops are counted).
// Each tick snapshots the elements under mergeLock, sorts them by depth
// (equal depths in the order they were first stored), lays them out and
// blends them outside the lock, and hands the frame to the delegate. The
// frame carries the time its content was captured: the camera picture's, or
// without one the background's, or without either the tick's. Frame times
// never go back. A frame that shows the leading picture again keeps the time
// of the one before (it has no time of its own, and a recording takes none
// for it), unless other pictures of it are new (a slow camera over a moving
// background): then it is that much later than the one before, while the
// leading source is slower than the tick, so that its next picture cannot
// come before that time. A new picture whose time a frame passed takes none
// either, so no frame ever pushes the times of those after it.
//
// The size of the frame the elements make (the layouter's rule) is followed
// as they are stored and removed, also while no clock runs: a listener hears
// each change of it, under mergeLock, so it must only hand the size on.
//
// A clock's tick that finds the camera picture it composed last waits a
// quarter of a period at most for the next one, when by the camera's pace
// it is due by then: a picture a little late on its road is shown by the
// tick it was meant for, not overtaken by the next. A tick called by hand
// never waits.

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/composition/CameraPace.h"
#include "engine/composition/ClockDelegate.h"
#include "engine/composition/ImageMerge.h"
#include "engine/composition/LayerClock.h"
#include "engine/composition/Layouter.h"
#include "engine/composition/MergeDelegate.h"
#include "engine/composition/SceneElement.h"

namespace velorin {

class Layer : public ClockDelegate, public std::enable_shared_from_this<Layer> {
public:
    static constexpr int kFrameRate = 25;
    static constexpr int64_t kPeriodNanos = 1'000'000'000 / kFrameRate;
    // The longest a tick waits for a camera picture that is due.
    static constexpr int64_t kLateCameraGrace = kPeriodNanos / 4;

    static std::shared_ptr<Layer> create();
    ~Layer() override;

    void start();
    void stop();
    bool isRunning() const;
    int referenceCount() const;

    // Stores `element` under its id (replacing the entry of that id, which
    // keeps its drawing position) or removes the entry.
    void putElement(const SceneElementRef& element);
    void removeElement(const std::string& id);
    // Re-entrant: a writer may hold it across several table changes.
    std::recursive_mutex& mergeLock() { return mergeLock_; }
    std::vector<SceneElement> snapshotElements() const;

    // The size of the frame the stored elements make, as the next tick
    // composes it (the layouter's rule; the size before while nothing tells).
    std::pair<int, int> frameSize() const;
    // Called with the new size, under mergeLock, whenever it changes.
    void setFrameSizeListener(std::function<void(int width, int height)> listener);

    void onTick() override;
    // The tick due at host time `due` (CLOCK_MONOTONIC nanoseconds), at once:
    // it waits for no camera picture.
    void composeAt(int64_t due);

    void setDelegate(std::weak_ptr<MergeDelegate> delegate);
    Layouter& layouter() { return layouter_; }

    Rect visioToNormalize(const Rect& rect) const;
    Rect normalizeToVisio(const Rect& rect) const;

private:
    Layer() = default;
    // The capture time of the frame the tick due at `due` composes of `elements`.
    int64_t contentTime(const std::vector<SceneElement>& elements, int64_t due);
    // Before the tick due at `due` takes its snapshot: a camera picture the
    // last tick did not compose, when one is due within the grace.
    void awaitLateCamera(int64_t due);
    // After a change of the table, under mergeLock_.
    void measureFrame();

    mutable std::recursive_mutex mergeLock_;
    std::vector<std::pair<std::string, SceneElementRef>> elements_;  // in first-stored order
    std::pair<int, int> frameSize_{1280, 720};                        // under mergeLock_
    std::function<void(int, int)> frameSizeListener_;                 // under mergeLock_
    mutable std::mutex countLock_;
    int referenceCount_ = 0;
    LayerClock layoutClock_;
    Layouter layouter_;
    ImageMerge imageMerge_;  // the tick's only
    int64_t lastContent_ = 0;  // the tick's only: the last frame's capture time
    int64_t lastDue_ = 0;
    int64_t lastLead_ = 0;     // the tick's only: the capture time of the last frame's leading picture
    std::array<int64_t, 8> leadIntervals_{};  // and that source's last intervals between pictures; 0: none
    size_t leadNext_ = 0;
    std::vector<std::pair<const void*, int64_t>> lastOthers_;  // the tick's only: the last frame's other pictures and their times
    CameraPace cameraPace_;        // noted under mergeLock_
    uint64_t composedPictures_ = 0;  // the tick's only: the camera pictures noted by its last snapshot
    std::mutex delegateMutex_;
    std::weak_ptr<MergeDelegate> delegate_;
};

}  // namespace velorin
