// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the snapshot and recording tests share: a delegate that keeps what was
// published, the composed frames handed to the control, and a sleeper and a
// folder maker that can hold a count-down or a folder until the test lets
// it go.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/AppFolders.h"
#include "engine/composition/Layer.h"
#include "home/SnapshotRecordController.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/RunLoop.h"

namespace velorin::test {

struct Published : SnapshotRecordDelegate {
    std::vector<std::pair<bool, bool>> states;
    std::vector<std::string> times;
    std::vector<std::pair<std::string, bool>> countDown;
    std::vector<std::optional<std::string>> snapshots;  // one per notice shown: the file, when saved
    std::vector<SnapshotResult> results;
    std::vector<std::string> recordNotices;
    std::vector<bool> starting;
    std::vector<bool> finishing;

    void recordStateChanged(bool recording, bool recordPlay) override { states.emplace_back(recording, recordPlay); }
    void recordStartUnderWay(bool underWay) override { starting.push_back(underWay); }
    void recordFinishUnderWay(bool underWay) override { finishing.push_back(underWay); }
    void recordTimeChanged(const std::string& text) override { times.push_back(text); }
    void countDownChanged(const std::string& delay, bool show) override { countDown.emplace_back(delay, show); }
    void snapshotFinished(const SnapshotResult& result) override {
        snapshots.push_back(result.saved() ? std::optional<std::string>(result.path) : std::nullopt);
        results.push_back(result);
    }
    void showRecordNotice(const std::string& notice) override { recordNotices.push_back(notice); }
};

// The composed frames of the layer, handed on as the home controller does.
struct FrameRoute : MergeDelegate {
    std::weak_ptr<SnapshotRecordController> control;
    void mergeOutputWithBuffer(const media::PixelBufferRef& buffer) override {
        if (auto target = control.lock()) target->composedFrame(buffer);
    }
};

// What the held stand-ins share: each ask is noted, and while the test holds
// them it waits for release().
template <class Ask>
class Held {
public:
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    std::vector<Ask> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    // Whether the main thread asked.
    bool askedOnMainThread() {
        std::lock_guard lock(mutex_);
        return onMainThread_;
    }

protected:
    // Notes `ask`, then waits while held (at most `limit` when one is given).
    void noteAndWait(Ask ask, std::optional<std::chrono::seconds> limit = std::nullopt) {
        std::unique_lock lock(mutex_);
        asked_.push_back(std::move(ask));
        onMainThread_ = onMainThread_ || dispatch::isMainThread();
        changed_.notify_all();
        if (limit)
            changed_.wait_for(lock, *limit, [this] { return !held_; });
        else
            changed_.wait(lock, [this] { return !held_; });
    }
    // Waits (bounded) until `count` asks have come.
    bool waitForAsks(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return asked_.size() >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool onMainThread_ = false;
    std::vector<Ask> asked_;
};

// Counts the seconds asked for; while held, each sleep waits for release().
class HeldSleeper : public Held<std::chrono::milliseconds> {
public:
    CountDown::Sleeper sleeper() {
        return [this](std::chrono::milliseconds span) { noteAndWait(span); };
    }
    // Waits (bounded) until `count` sleeps have begun.
    bool waitForSleeps(std::size_t count) { return waitForAsks(count); }
};

// A folder maker that makes each folder as the application does, after
// waiting, while held, for release() (at most ten seconds, so a maker run
// where it must not be cannot hang a test).
class HeldFolderMaker : public Held<std::string> {
public:
    SnapshotRecordController::FolderMaker maker() {
        return [this](const std::string& folder) {
            noteAndWait(folder, std::chrono::seconds(10));
            AppFolders::makeFolder(folder);
        };
    }
    // Waits (bounded) until `count` folders have been asked for.
    bool waitForFolders(std::size_t count) { return waitForAsks(count); }
};

// Runs the main queue until `done` holds, looking at least every 10 ms (bounded).
inline bool runMainUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        dispatch::RunLoop::runFor(std::chrono::milliseconds(10));
    }
    return true;
}

// The record button pressed to start, and its start waited for (the file is
// opened off the main thread): whether the recording runs then.
inline bool startRecording(SnapshotRecordController& control,
                           const std::optional<std::string>& microphone = std::nullopt) {
    return control.toggleRecording(microphone) && runMainUntil([&] { return !control.starting(); }) &&
           control.recording();
}

// The record button pressed to stop, and the file's finish waited for (it is
// saved off the main thread): whether the recording is over then.
inline bool stopRecording(SnapshotRecordController& control) {
    return control.toggleRecording() && runMainUntil([&] { return !control.finishing(); }) && !control.recording();
}

}  // namespace velorin::test
