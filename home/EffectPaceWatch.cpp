// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/EffectPaceWatch.h"

#include <cmath>

#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin {

std::shared_ptr<EffectPaceWatch> EffectPaceWatch::create(Hooks hooks) {
    return std::shared_ptr<EffectPaceWatch>(new EffectPaceWatch(std::move(hooks)));
}

void EffectPaceWatch::pictureShown() {
    if (!checkWaiting_) checkLater();
}

void EffectPaceWatch::check() {
    const auto channel = hooks_.currentChannel ? hooks_.currentChannel() : std::nullopt;
    auto effects = hooks_.effects ? hooks_.effects() : nullptr;
    if (!channel || !effects || channel != channel_ || effects != effects_) {
        // Another source, or none shown through effects, ends the verdict;
        // other effects on the same source wait for their own.
        if (cannotKeepUp() && (!channel || !effects || channel != channel_)) turn(false);
        samples_.clear();
        channel_ = effects ? channel : std::nullopt;
        effects_ = channel_ ? std::move(effects) : nullptr;
        // Nothing shown through effects: the next picture brings the next check.
        if (!channel_) return;
    }
    const auto now = hooks_.now();
    samples_.push_back({now, hooks_.framesIn ? hooks_.framesIn(*channel_) : 0, hooks_.framesOut ? hooks_.framesOut() : 0});
    // The oldest sample kept is the newest one that spans the window (the
    // checks come about kCheckEvery apart).
    const auto spans = [&](const Sample& s) { return now - s.at >= kWindow - kCheckEvery / 2; };
    while (samples_.size() > 2 && spans(samples_[1])) samples_.pop_front();
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    if (spans(first) && last.in >= first.in + kLeastFrames) {
        const double share = double(last.out - first.out) / double(last.in - first.in);
        if (!cannotKeepUp() && share < kShowBelow) turn(true, share);
        else if (cannotKeepUp() && share >= kHideFrom) turn(false, share);
    } else if (spans(first) && cannotKeepUp()) {
        turn(false);  // the source hardly sends: there is nothing to keep up with
    }
    checkLater();
}

void EffectPaceWatch::turn(bool cannot, double share) {
    if (cannot) {
        size_ = hooks_.pictureSize ? hooks_.pictureSize() : std::pair<int, int>{0, 0};
        log::info("The computer cannot keep up with the effects at " + std::to_string(size_.first) + " x " +
                  std::to_string(size_.second) + ": " + std::to_string(std::lround(100 * share)) +
                  " % of the source's pictures come through them, the others are skipped.");
    } else if (share >= 0) {
        log::info("The computer keeps up with the effects again.");
    }
    setCannotKeepUp(cannot);
}

void EffectPaceWatch::checkLater() {
    checkWaiting_ = true;
    std::weak_ptr<EffectPaceWatch> weak = weak_from_this();
    dispatch::Queue::main()->asyncAfter(kCheckEvery, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->checkWaiting_ = false;
        self->check();
    });
}

}  // namespace velorin
