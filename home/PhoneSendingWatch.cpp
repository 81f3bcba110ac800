// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/PhoneSendingWatch.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin {

// Derives two flags, stoppedSending and phoneLeft, from picture times, link ends and the selected
// scene. Each picture resets both and makes sure a delayed check is queued, which runs refresh()
// to compare the silence with kSilence. Objects come from here as shared pointers because the
// queued check refers back through weak_from_this().
std::shared_ptr<PhoneSendingWatch> PhoneSendingWatch::create(Hooks hooks) {
    return std::shared_ptr<PhoneSendingWatch>(new PhoneSendingWatch(std::move(hooks)));
}

void PhoneSendingWatch::pictureShown(const ChannelRef& channel) {
    // Compared before shown_ is overwritten: only a picture of the link that had gone silent
    // counts as sending again.
    if (stoppedSending() && shown_ && channel && shown_->channelIdentifer == channel->channelIdentifer)
        log::info("Phone sends again: " + phoneName() + ".");
    shown_ = channel;
    shownAt_ = hooks_.now();
    if (stoppedSending()) setStoppedSending(false);
    if (phoneLeft()) setPhoneLeft(false);
    // Which scene shows it is looked at when the check is due, not per picture.
    if (!checkWaiting_ && fromPhone()) checkAt(shownAt_ + kSilence);
}

bool PhoneSendingWatch::isPhone(const Channel& channel) {
    const uint64_t type = channel.sourceType;
    return type == static_cast<uint64_t>(WebcamType::phone) || type == static_cast<uint64_t>(WebcamType::iPhoneWifi);
}

bool PhoneSendingWatch::fromPhone() const { return shown_ && isPhone(*shown_); }

bool PhoneSendingWatch::watching() const {
    if (!fromPhone()) return false;
    const auto current = hooks_.currentChannel ? hooks_.currentChannel() : std::nullopt;
    return current && *current == shown_->channelIdentifer;
}

void PhoneSendingWatch::refresh() {
    if (phoneLeft()) {
        const auto scene = hooks_.currentScene ? hooks_.currentScene() : std::nullopt;
        // With no scene selected the optional is empty and differs from the stored id, so that
        // clears the flag too.
        if (scene != leftScene_) setPhoneLeft(false);
    }
    // No new check is queued from here; the next phone picture or refresh() takes the watch up
    // again.
    if (!watching()) {
        if (stoppedSending()) setStoppedSending(false);
        return;
    }
    if (stoppedSending()) return;  // until the next picture
    Clock::time_point last = shownAt_;
    if (hooks_.lastFrameAt)
        if (const auto frame = hooks_.lastFrameAt(shown_->channelIdentifer)) last = std::max(last, *frame);
    const Clock::time_point due = last + kSilence;
    if (hooks_.now() >= due) {
        log::info("Phone stopped sending: no picture from " + phoneName() + " for " +
                  std::to_string(kSilence.count() / 1000) + " s, its link stays open.");
        setStoppedSending(true);
    } else if (!checkWaiting_)
        checkAt(due);
}

void PhoneSendingWatch::linkEnded(const Channel& channel, const std::string& sceneId) {
    if (!isPhone(channel) || sceneId.empty()) return;
    const auto scene = hooks_.currentScene ? hooks_.currentScene() : std::nullopt;
    // A scene that is not selected leaves both flags alone; leftSceneShown() serves it later.
    if (scene != sceneId) return;
    const std::string name = channel.deviceName.empty() ? "the phone" : std::string(channel.deviceName);
    log::info("Phone left: " + name + " ended its link; its scene waits for it.");
    sayLeft(sceneId);
}

void PhoneSendingWatch::leftSceneShown(const Channel& channel, const std::string& sceneId) {
    if (!isPhone(channel) || sceneId.empty()) return;
    const auto scene = hooks_.currentScene ? hooks_.currentScene() : std::nullopt;
    if (scene != sceneId) return;
    sayLeft(sceneId);
}

void PhoneSendingWatch::sayLeft(const std::string& sceneId) {
    // Stored before the flag is raised, since a slot run by the signal may call refresh(), which
    // compares this id.
    leftScene_ = sceneId;
    if (stoppedSending()) setStoppedSending(false);
    setPhoneLeft(true);
}

void PhoneSendingWatch::checkAt(Clock::time_point due) {
    checkWaiting_ = true;
    const auto wait = std::max(Clock::duration::zero(), due - hooks_.now());
    // A weak reference, so a waiting check does not keep the watch alive.
    std::weak_ptr<PhoneSendingWatch> weak = weak_from_this();
    dispatch::Queue::main()->asyncAfter(wait, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared first, or refresh() could not queue the next check.
        self->checkWaiting_ = false;
        self->refresh();
    });
}

std::string PhoneSendingWatch::phoneName() const {
    const std::string name = shown_ ? std::string(shown_->deviceName) : std::string();
    return name.empty() ? "the phone" : name;
}

}  // namespace velorin
