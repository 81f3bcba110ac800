// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plays one player item at a time on a worker thread of its own: opens the
// movie, decodes a few pictures ahead into the item, runs the item's timeline
// on the host clock and posts the item's end notification when the playhead
// passes the last picture. The playhead then stays at the end until a seek.
// An item that cannot be played posts the item's failure notification once.
//
// Nothing here blocks the caller: opening a stream, decoding and seeking run
// on the worker; a wait for the network is cut short when the item is
// replaced or the player goes.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/avfoundation/PlayerItem.h"
#include "platform/media/Time.h"

namespace velorin::avfoundation {

class Player {
public:
    // Pictures decoded ahead of the playhead (the item keeps them and the due one).
    static constexpr std::size_t kPicturesAhead = PlayerItem::kPicturesKept - 1;
    // While the sound leads, late pictures not made in a row at most.
    static constexpr std::size_t kLatePicturesSkipped = 7;

    static std::unique_ptr<Player> create(std::shared_ptr<PlayerItem> item);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void play();
    void pause();
    double rate() const;
    std::shared_ptr<PlayerItem> currentItem() const;
    // None stops playback and closes the movie.
    void replaceCurrentItemWithPlayerItem(std::shared_ptr<PlayerItem> item);
    // Moves the playhead of the current item (to its start for zero, or to
    // the picture at `time`); `completion` runs on the player's worker with
    // true once the first picture there can be decoded, false when the seek
    // failed or was replaced by another change. A movie that cannot start
    // again from its start has failed; one that cannot seek elsewhere plays
    // on where it was.
    void seekToTime(media::Time time, std::function<void(bool finished)> completion = {});

private:
    explicit Player(std::shared_ptr<PlayerItem> item);
    void run();

    struct Seek {
        media::Time time;
        std::function<void(bool)> completion;
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<PlayerItem> item_;
    uint64_t generation_ = 0;  // bumped on every change of item
    double rate_ = 0;
    std::optional<Seek> seek_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace velorin::avfoundation
