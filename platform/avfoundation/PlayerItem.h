// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One movie to play: where it comes from, its decoded pictures waiting to be
// shown, its timeline and the outputs that read it. A Player fills it.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/avfoundation/MediaUrl.h"
#include "platform/avfoundation/MovieDecoder.h"
#include "platform/avfoundation/PlayerItemVideoOutput.h"
#include "platform/media/Time.h"

namespace velorin::avfoundation {

class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
public:
    // Posted with the item (a std::shared_ptr<PlayerItem>) as object when
    // playback reaches the end of the movie; once per pass.
    static constexpr const char* didPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";
    // Posted the same way, once, when the item fails: it cannot be opened,
    // gives no picture, or cannot start again.
    static constexpr const char* failedToPlayNotification = "AVPlayerItemFailedToPlayToEndTimeNotification";

    // At most this many decoded pictures wait in an item: the one due now and
    // those decoded ahead of it. A picture beyond them pushes out the oldest.
    static constexpr std::size_t kPicturesKept = 4;

    enum class Status { unknown, readyToPlay, failed };
    // Why a failed item failed: its file or address could not be read at
    // all, or what it gave holds no picture that can be shown.
    enum class Failure { none, unreachable, noVideo };

    // An item for a local path, a file: URL or an http(s) URL. Any other URL
    // gives an item that fails at once.
    static std::shared_ptr<PlayerItem> create(const std::string& url);

    const std::string& url() const { return url_; }
    const std::optional<MediaSource>& source() const { return source_; }
    Status status() const;
    std::string error() const;
    Failure failure() const;
    media::Time duration() const;
    // The clockwise quarter turn that shows the pictures upright (the movie's
    // display matrix), known once the item is ready to play.
    int rotation() const;
    // The playhead now.
    media::Time currentTime() const;
    media::Time timeForHostTime(media::Time hostTime) const;
    // The timeline's rate now (0 paused, 1 playing).
    double rate() const;
    // Counts the timeline's changes of course (a start, a pause, a seek, the
    // playhead moved back to a late picture), so a follower such as the sound
    // knows when to look at the playhead again.
    uint64_t timelineEpoch() const;
    // Whether the item's sound plays (an audio output says so): the sound
    // then keeps its own pace and late pictures never hold the playhead back.
    bool soundLeads() const;
    void setSoundLeads(bool leads);

    void addOutput(const std::shared_ptr<PlayerItemVideoOutput>& output);
    void removeOutput(const std::shared_ptr<PlayerItemVideoOutput>& output);

    // Used by Player.
    struct Picture {
        MovieFrame frame;
        uint64_t sequence = 0;
    };
    void setStatus(Status status, std::string error = {}, media::Time duration = media::Time::invalid(),
                   Failure failure = Failure::none);
    void setRotation(int degreesClockwise);
    // Runs the timeline at `rate` (0 or 1) from the playhead now.
    void setRate(double rate);
    // The playhead to `itemTime` with the pictures dropped.
    void resetTimeline(media::Time itemTime);
    // Adds a decoded picture and drops those the playhead has passed (all but
    // the newest due one); the newest kPicturesKept stay at most. A picture
    // that is already late by more than a moment (decoding or the network
    // stalled) moves the playhead back to it, unless the sound leads: a movie
    // that cannot be decoded at its pace is then shown at the pace the
    // computer gives.
    void pushPicture(MovieFrame frame);
    // Decoded pictures waiting (the due one included).
    std::size_t pictureCount() const;
    // Drops the pictures that the playhead has passed (all but the latest due one).
    void prune();
    std::size_t upcomingCount() const;
    // The end of the last picture pushed, or invalid.
    media::Time lastPictureEnd() const;
    // The host time at which the playhead reaches `itemTime`; invalid when paused.
    media::Time hostTimeForItemTime(media::Time itemTime) const;
    media::Time firstUpcomingTime() const;

    // For outputs.
    std::optional<Picture> pictureAt(media::Time itemTime) const;

private:
    PlayerItem() = default;
    int64_t playheadMicros(int64_t hostNanos) const;  // with mutex_ held
    void dropPassed(int64_t playhead);                // with mutex_ held

    std::string url_;
    std::optional<MediaSource> source_;
    mutable std::mutex mutex_;
    Status status_ = Status::unknown;
    std::string error_;
    Failure failure_ = Failure::none;
    bool soundLeads_ = false;
    media::Time duration_;
    int rotation_ = 0;
    // Timeline: item time = anchorItem + (host - anchorHost) * rate.
    int64_t anchorItemMicros_ = 0;
    int64_t anchorHostNanos_ = 0;
    double rate_ = 0;
    uint64_t timelineEpoch_ = 0;
    std::deque<Picture> pictures_;
    uint64_t nextSequence_ = 1;
    std::vector<std::weak_ptr<PlayerItemVideoOutput>> outputs_;
};

}  // namespace velorin::avfoundation
