// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/PlayerItem.h"

#include <algorithm>
#include <cmath>

#include "platform/log/Log.h"

namespace velorin::avfoundation {

namespace {

// Keeps a movie's timeline and a short queue of decoded pictures, shared under mutex_ between the
// threads that decode, play sound and show pictures. The playhead is not stored but computed from
// an anchor, a pair of item time and host time, and the rate. setRate(), resetTimeline() and a
// late pushPicture() move the anchor and count timelineEpoch_ up, which tells readers to check
// their position again. Pictures enter through pushPicture(), leave as the playhead passes them
// and are looked up with pictureAt().
constexpr int32_t kPlayerMicroseconds = 1'000'000;
// A picture later than this moves the playhead back to it.
constexpr int64_t kLateMicros = 250'000;

int64_t itemMicros(media::Time time) { return time.convertScale(kPlayerMicroseconds).value; }

}  // namespace

std::shared_ptr<PlayerItem> PlayerItem::create(const std::string& url) {
    auto item = std::shared_ptr<PlayerItem>(new PlayerItem());
    item->url_ = url;
    item->source_ = mediaSourceForUrl(url);
    // A refused address still gives an item, already failed, so the caller gets an object to ask
    // for the reason. No lock is needed, as nobody else has the item yet.
    if (!item->source_) {
        log::error("Movie URL refused (only local files and http or https): " + url);
        item->status_ = Status::failed;
        item->error_ = "not a file or an http or https address";
        item->failure_ = Failure::unreachable;
    }
    return item;
}

PlayerItem::Status PlayerItem::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string PlayerItem::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

PlayerItem::Failure PlayerItem::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

bool PlayerItem::soundLeads() const {
    std::lock_guard lock(mutex_);
    return soundLeads_;
}

void PlayerItem::setSoundLeads(bool leads) {
    std::lock_guard lock(mutex_);
    soundLeads_ = leads;
}

media::Time PlayerItem::duration() const {
    std::lock_guard lock(mutex_);
    return duration_;
}

int PlayerItem::rotation() const {
    std::lock_guard lock(mutex_);
    return rotation_;
}

void PlayerItem::setRotation(int degreesClockwise) {
    std::lock_guard lock(mutex_);
    rotation_ = degreesClockwise;
}

double PlayerItem::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

uint64_t PlayerItem::timelineEpoch() const {
    std::lock_guard lock(mutex_);
    return timelineEpoch_;
}

// Needs mutex_ held by the caller. With the anchor at 2 000 000 µs, 500 ms of host time later the
// playhead is at 2 500 000 for rate 1, and still at 2 000 000 for rate 0.
int64_t PlayerItem::playheadMicros(int64_t hostNanos) const {
    return anchorItemMicros_ + static_cast<int64_t>(std::llround(static_cast<double>(hostNanos - anchorHostNanos_) /
                                                                 1000.0 * rate_));
}

media::Time PlayerItem::currentTime() const { return timeForHostTime(media::host::now()); }

media::Time PlayerItem::timeForHostTime(media::Time hostTime) const {
    if (!hostTime.isValid()) return media::Time::invalid();
    const int64_t host = hostTime.convertScale(media::host::timescale).value;
    std::lock_guard lock(mutex_);
    return media::Time::make(playheadMicros(host), kPlayerMicroseconds);
}

// The reverse of playheadMicros(). An item time 40 000 µs past the anchor lies 40 ms after the
// anchor's host time at rate 1, and 20 ms after it at rate 2. While paused no host time
// corresponds, so the result is invalid and Player waits without a deadline.
media::Time PlayerItem::hostTimeForItemTime(media::Time itemTime) const {
    std::lock_guard lock(mutex_);
    if (rate_ <= 0 || !itemTime.isValid()) return media::Time::invalid();
    const double nanos = static_cast<double>(itemMicros(itemTime) - anchorItemMicros_) * 1000.0 / rate_;
    return media::Time::make(anchorHostNanos_ + static_cast<int64_t>(nanos), media::host::timescale);
}

void PlayerItem::addOutput(const std::shared_ptr<PlayerItemVideoOutput>& output) {
    if (!output) return;
    {
        std::lock_guard lock(mutex_);
        outputs_.push_back(output);
    }
    // Outside the lock, so the output may call back into the item while it is being attached.
    output->attach(shared_from_this());
}

void PlayerItem::removeOutput(const std::shared_ptr<PlayerItemVideoOutput>& output) {
    std::lock_guard lock(mutex_);
    // Outputs are held weakly; those that have since been destroyed are cleared out along with the
    // one asked for.
    std::erase_if(outputs_, [&](const auto& weak) {
        auto o = weak.lock();
        return !o || o == output;
    });
    if (output) output->attach(nullptr);
}

void PlayerItem::setStatus(Status status, std::string error, media::Time duration, Failure failure) {
    std::lock_guard lock(mutex_);
    status_ = status;
    error_ = std::move(error);
    duration_ = duration;
    // A reason is kept only for a failed item, whatever the caller passes with another status.
    failure_ = status == Status::failed ? failure : Failure::none;
}

void PlayerItem::setRate(double rate) {
    const int64_t now = media::host::nowNanos();
    std::lock_guard lock(mutex_);
    // Worked out with the old anchor and rate, so it must come before both are replaced; the
    // playhead then goes on from where it is without a jump. A movie started at 0 and paused after
    // 3 s is anchored at 3 000 000 and stays there until the rate changes again.
    anchorItemMicros_ = playheadMicros(now);
    anchorHostNanos_ = now;
    rate_ = rate;
    ++timelineEpoch_;
}

void PlayerItem::resetTimeline(media::Time itemTime) {
    std::lock_guard lock(mutex_);
    anchorItemMicros_ = itemTime.isValid() ? itemMicros(itemTime) : 0;
    anchorHostNanos_ = media::host::nowNanos();
    // The queued pictures belong to the old place; after a seek back they would lie ahead of the
    // playhead and count as upcoming.
    pictures_.clear();
    ++timelineEpoch_;
}

void PlayerItem::pushPicture(MovieFrame frame) {
    std::vector<std::shared_ptr<PlayerItemVideoOutput>> outputs;
    {
        const int64_t now = media::host::nowNanos();
        std::lock_guard lock(mutex_);
        // A picture without a time follows on from the end of the last one queued, or starts at 0
        // when the queue is empty.
        if (!frame.itemTime.isValid()) {
            frame.itemTime = pictures_.empty()
                                 ? media::Time::make(0, kPlayerMicroseconds)
                                 : pictures_.back().frame.itemTime + pictures_.back().frame.duration;
        }
        const int64_t at = itemMicros(frame.itemTime);
        // With the playhead at 1 400 000 and a picture for 1 100 000, it is 300 000 µs late and
        // the playhead goes back to 1 100 000. While the sound leads this is left out, because the
        // sound would have to jump back too.
        if (!soundLeads_ && playheadMicros(now) - at > kLateMicros) {
            anchorItemMicros_ = at;
            anchorHostNanos_ = now;
            ++timelineEpoch_;
        }
        pictures_.push_back(Picture{std::move(frame), nextSequence_++});
        // A reader that takes pictures slower than they come sees the newest.
        dropPassed(playheadMicros(now));
        while (pictures_.size() > kPicturesKept) pictures_.pop_front();
        // Collected as strong references and called after the lock is released, so an output can
        // neither vanish in between nor deadlock when it asks the item for a picture.
        for (const auto& weak : outputs_) {
            if (auto output = weak.lock()) outputs.push_back(std::move(output));
        }
    }
    for (const auto& output : outputs) output->mediaDataArrived();
}

void PlayerItem::prune() {
    const int64_t now = media::host::nowNanos();
    std::lock_guard lock(mutex_);
    dropPassed(playheadMicros(now));
}

// Needs mutex_ held. Keeps the picture on show, the last one whose time has come: with pictures at
// 0, 40 000 and 80 000 and a playhead of 50 000, only the first goes. A lone picture stays however
// old it is.
void PlayerItem::dropPassed(int64_t playhead) {
    while (pictures_.size() > 1 && itemMicros(pictures_[1].frame.itemTime) <= playhead) pictures_.pop_front();
}

std::size_t PlayerItem::pictureCount() const {
    std::lock_guard lock(mutex_);
    return pictures_.size();
}

std::size_t PlayerItem::upcomingCount() const {
    const int64_t now = media::host::nowNanos();
    std::lock_guard lock(mutex_);
    const int64_t playhead = playheadMicros(now);
    return static_cast<std::size_t>(std::count_if(pictures_.begin(), pictures_.end(), [&](const Picture& p) {
        return itemMicros(p.frame.itemTime) > playhead;
    }));
}

media::Time PlayerItem::lastPictureEnd() const {
    std::lock_guard lock(mutex_);
    // Empty after resetTimeline() until the next picture arrives; pruning alone never empties the
    // queue.
    if (pictures_.empty()) return media::Time::invalid();
    return pictures_.back().frame.itemTime + pictures_.back().frame.duration;
}

media::Time PlayerItem::firstUpcomingTime() const {
    const int64_t now = media::host::nowNanos();
    std::lock_guard lock(mutex_);
    const int64_t playhead = playheadMicros(now);
    for (const auto& p : pictures_) {
        if (itemMicros(p.frame.itemTime) > playhead) return p.frame.itemTime;
    }
    return media::Time::invalid();
}

// Relies on the queue being in time order: the search stops at the first later picture. For
// pictures at 0 and 40 000, a time of 39 999 gives the first and 40 000 the second; a time before
// the first gives nothing. The result is a copy, so it does not refer into a queue that may
// change.
std::optional<PlayerItem::Picture> PlayerItem::pictureAt(media::Time itemTime) const {
    if (!itemTime.isValid()) return std::nullopt;
    const int64_t at = itemMicros(itemTime);
    std::lock_guard lock(mutex_);
    const Picture* due = nullptr;
    for (const auto& p : pictures_) {
        if (itemMicros(p.frame.itemTime) > at) break;
        due = &p;
    }
    if (!due) return std::nullopt;
    return *due;
}

}  // namespace velorin::avfoundation
