// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the computer keeps up with the effects on the source the preview
// shows. The effects take the newest picture of a source and skip those
// they had no time for, so a computer that cannot keep up shows fewer
// pictures than the source sends, never later ones: cannotKeepUp tells the
// preview to say so, with the size of the source's pictures (pictureWidth,
// pictureHeight), which is what the effects' cost grows with.
//
// Once a second, while the preview shows a source's pictures through at
// least one effect, it compares the frames of that source that came to the
// adjust chain with those that came out of it over the last kWindow: under
// kShowBelow of them turns cannotKeepUp true, kHideFrom or more (the load
// allows again), no effect running or another source turns it false. Each
// turn is logged once. The window starts again with every change of the
// source or of the effects (so a moment a new effect takes to load is
// judged with the seconds after it, not alone), and a source that sends too
// few frames for the window (under kLeastFrames) is not judged (a verdict
// ends: there is nothing to keep up with).
//
// Main thread only. The controller tells it each camera picture the preview
// takes; one check waits on the main queue at a time, and none while nothing
// is shown through effects.
#include <QObject>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "home/Published.h"

namespace velorin {

class EffectPaceWatch : public QObject, public std::enable_shared_from_this<EffectPaceWatch> {
    Q_OBJECT
    Q_PROPERTY(bool cannotKeepUp READ cannotKeepUp WRITE setCannotKeepUp NOTIFY cannotKeepUpChanged)

public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kCheckEvery{1000};
    static constexpr std::chrono::milliseconds kWindow{5000};
    static constexpr double kShowBelow = 0.75;
    static constexpr double kHideFrom = 0.9;
    static constexpr uint64_t kLeastFrames = 10;

    struct Hooks {
        // The source the preview shows; none without one.
        std::function<std::optional<std::string>()> currentChannel;
        // The frames of that source that came to the adjust chain so far.
        std::function<uint64_t(const std::string& channelId)> framesIn;
        // The frames of the shown source that came out of the chain so far.
        std::function<uint64_t()> framesOut;
        // The chain of effects that runs, none while none does; each change
        // of the chain gives another.
        std::function<std::shared_ptr<const void>()> effects;
        // The size of the source's newest picture; 0 x 0 when none.
        std::function<std::pair<int, int>()> pictureSize;
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
    };

    static std::shared_ptr<EffectPaceWatch> create(Hooks hooks);

    // A camera picture the preview took.
    void pictureShown();
    // Looks once now: a sample of the counts, and the verdict.
    void check();

    // The size of the source's pictures when cannotKeepUp last turned true.
    int pictureWidth() const { return size_.first; }
    int pictureHeight() const { return size_.second; }

    VELORIN_PUBLISHED(bool, cannotKeepUp, setCannotKeepUp) = false;

Q_SIGNALS:
    void cannotKeepUpChanged();

private:
    explicit EffectPaceWatch(Hooks hooks) : hooks_(std::move(hooks)) {}
    void checkLater();
    // `share`: of the source's frames, the part that came through; none
    // (below 0) when the watch stops for another reason.
    void turn(bool cannot, double share = -1.0);

    struct Sample {
        Clock::time_point at;
        uint64_t in = 0, out = 0;
    };
    Hooks hooks_;
    std::optional<std::string> channel_;  // the source the samples are of
    std::shared_ptr<const void> effects_;  // and the effects
    std::deque<Sample> samples_;          // the last kWindow of them, oldest first
    std::pair<int, int> size_{0, 0};
    bool checkWaiting_ = false;
};

}  // namespace velorin
