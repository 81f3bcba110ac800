// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/Player.h"

#include <chrono>

#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin::avfoundation {

namespace {

// Turns play, pause, seek and item changes from other threads into work for one decoding thread.
// The public calls change shared fields under mutex_ and signal changed_; the worker in run()
// copies what it needs, lets go of the lock for slow work and looks at the fields again
// afterwards. A pass of its loop does one thing: open a movie, answer a seek, read a picture or
// wait for the next due moment. The generation count tells it that work begun for an item has been
// overtaken. Seek callbacks and notifications are made without the lock.
std::chrono::steady_clock::time_point steadyAt(media::Time hostTime) {
    // The host clock is CLOCK_MONOTONIC, as is steady_clock.
    return std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(hostTime.convertScale(media::host::timescale).value));
}

}  // namespace

std::unique_ptr<Player> Player::create(std::shared_ptr<PlayerItem> item) {
    return std::unique_ptr<Player>(new Player(std::move(item)));
}

Player::Player(std::shared_ptr<PlayerItem> item) : item_(std::move(item)) {
    // Started in the body, when the other members are set up, because run() reads them at once.
    worker_ = std::thread([this] { run(); });
}

Player::~Player() {
    {
        // Set under the lock, so the worker cannot test the flag and then fall asleep past the
        // signal. The join waits until the lock is released, since the worker needs mutex_ to see
        // the flag and leave.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++generation_;
    }
    changed_.notify_all();
    worker_.join();
}

void Player::play() {
    std::lock_guard lock(mutex_);
    // Kept even without an item: the next item put in takes this rate over and starts playing.
    rate_ = 1;
    if (item_) item_->setRate(1);
    changed_.notify_all();
}

void Player::pause() {
    std::lock_guard lock(mutex_);
    rate_ = 0;
    if (item_) item_->setRate(0);
    changed_.notify_all();
}

double Player::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

std::shared_ptr<PlayerItem> Player::currentItem() const {
    std::lock_guard lock(mutex_);
    return item_;
}

void Player::replaceCurrentItemWithPlayerItem(std::shared_ptr<PlayerItem> item) {
    std::optional<Seek> dropped;
    {
        std::lock_guard lock(mutex_);
        if (item_) item_->setRate(0);
        item_ = std::move(item);
        if (item_) item_->setRate(rate_);
        // Ends a wait in run() and makes the `interrupted` check of an open under way for the old
        // item answer true.
        ++generation_;
        dropped = std::move(seek_);
        seek_.reset();
    }
    changed_.notify_all();
    // Called on this thread after the lock is released, so the callback may use the player again
    // without deadlock.
    if (dropped && dropped->completion) dropped->completion(false);
}

// Holds one waiting seek at most. A newer one takes its place and the older is answered with
// false; with no item the new seek itself is answered so, at once.
void Player::seekToTime(media::Time time, std::function<void(bool)> completion) {
    std::optional<Seek> dropped;
    {
        std::lock_guard lock(mutex_);
        if (!item_) {
            dropped = Seek{time, std::move(completion)};
        } else {
            dropped = std::move(seek_);
            seek_ = Seek{time, std::move(completion)};
        }
    }
    changed_.notify_all();
    if (dropped && dropped->completion) dropped->completion(false);
}

// mutex_ is held at the head of the loop, and a branch that releases it takes it again before
// `continue`. The conditions are thus tested afresh in order: item, seek, decoding, end, wait.
void Player::run() {
    std::unique_ptr<MovieDecoder> decoder;
    std::shared_ptr<PlayerItem> decoderItem;  // the item `decoder` reads
    bool endOfFile = false;
    bool endPosted = false;
    bool anyPicture = false;    // the item gave a picture once
    std::size_t pictures = 0;  // decoded in this pass through the movie
    // Where the last seek went: the next read hands out the picture there.
    media::Time seekTarget = media::Time::invalid();

    // The item failed: said once, on this thread, outside the lock.
    const auto failed = [&](const std::shared_ptr<PlayerItem>& item, const std::string& error,
                            PlayerItem::Failure failure) {
        item->setStatus(PlayerItem::Status::failed, error, item->duration(), failure);
        notify::NotificationCenter::defaultCenter().post(PlayerItem::failedToPlayNotification, item);
    };

    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The copy keeps the item alive while the lock is released, even if the caller replaces it
        // meanwhile.
        const auto item = item_;
        const uint64_t generation = generation_;
        if (item != decoderItem) {
            lock.unlock();
            decoder.reset();
            decoderItem = item;
            endOfFile = false;
            endPosted = false;
            anyPicture = false;
            pictures = 0;
            seekTarget = media::Time::invalid();
            if (item && item->status() == PlayerItem::Status::failed) {
                // Refused when it was made: said now that it is to be played.
                notify::NotificationCenter::defaultCenter().post(PlayerItem::failedToPlayNotification, item);
            } else if (item && item->source()) {
                std::string error;
                MovieOpenFailure failure = MovieOpenFailure::none;
                // Takes mutex_ itself, and the mutex is not recursive: it must only be called
                // while run() has released the lock, as it has around the open.
                auto interrupted = [this, generation] {
                    std::lock_guard guard(mutex_);
                    return stopping_ || generation_ != generation;
                };
                decoder = MovieDecoder::open(*item->source(), interrupted, &error, 2, &failure);
                if (decoder) {
                    item->setRotation(decoder->rotation());
                    item->setStatus(PlayerItem::Status::readyToPlay, {}, decoder->duration());
                } else if (!interrupted()) {
                    log::error("Movie cannot be played: " + item->url() + ": " + error);
                    failed(item, error,
                           failure == MovieOpenFailure::unreachable ? PlayerItem::Failure::unreachable
                                                                    : PlayerItem::Failure::noVideo);
                }
            }
            lock.lock();
            continue;
        }
        if (!item || !decoder) {
            changed_.wait(lock, [&] { return stopping_ || generation_ != generation || seek_; });
            // With nothing to decode from, a seek is answered with false here; left in place it
            // would end the wait above again and again.
            if (seek_ && (!item || !decoder)) {
                auto dropped = std::move(seek_);
                seek_.reset();
                lock.unlock();
                if (dropped->completion) dropped->completion(false);
                lock.lock();
            }
            continue;
        }
        if (seek_) {
            auto seek = std::move(*seek_);
            seek_.reset();
            lock.unlock();
            // An invalid, zero or negative time means the start and goes through rewind(); 2.5 s
            // goes through seek(). The two differ on failure: a failed rewind gives the movie up,
            // a failed seek leaves decoder and timeline as they were.
            const bool toStart = !seek.time.isValid() || !(media::Time::zero() < seek.time);
            std::string error;
            bool done = false;
            if (toStart) {
                done = decoder->rewind(&error);
                if (done) {
                    item->resetTimeline(media::Time::zero());
                    seekTarget = media::Time::invalid();
                }
            } else {
                // A movie that cannot seek stays where it is.
                done = decoder->seek(seek.time);
                if (done) {
                    item->resetTimeline(seek.time);
                    seekTarget = seek.time;
                }
            }
            // A move that worked opens a new pass: reading resumes and the end may be posted once
            // more. After a failed rewind endOfFile is set, and the decoder is dropped below, so
            // the next pass of the loop goes to the wait for another item or seek.
            if (done || toStart) {
                endOfFile = !done;
                endPosted = false;
                pictures = 0;
            }
            if (toStart && !done) {
                decoder.reset();
                failed(item, "cannot start again: " + error, PlayerItem::Failure::unreachable);
            }
            if (seek.completion) seek.completion(done);
            lock.lock();
            continue;
        }
        // Only pictures later than the playhead count, so the one on show does not use up a place.
        // Decoding goes on while paused too, until the queue is full.
        if (!endOfFile && item->upcomingCount() < kPicturesAhead) {
            // A seek wants the picture at its time. While the sound leads,
            // the pictures whose time has passed are decoded but not made
            // (a few in a row at most, so the picture keeps moving).
            MovieDecoder::Skip skip;
            // A seek target goes before the sound's pace: the picture asked for has to be found
            // even when its time is already behind the playhead.
            if (seekTarget.isValid()) {
                skip.endingBefore = seekTarget;
            } else if (rate_ > 0 && item->soundLeads()) {
                skip.endingBefore = item->currentTime();
                skip.atMost = kLatePicturesSkipped;
                skip.fast = true;
            }
            lock.unlock();
            MovieFrame frame;
            const auto result = decoder->read(frame, skip);
            lock.lock();
            // The read ran without the lock. A picture from before a seek must not enter the
            // queue, because resetTimeline() would be followed by pictures of the old place.
            if (generation_ != generation || seek_) continue;  // changed meanwhile: the picture is stale
            seekTarget = media::Time::invalid();
            if (result == MovieDecoder::Result::frame) {
                item->pushPicture(std::move(frame));
                ++pictures;
                anyPicture = true;
            } else {
                endOfFile = true;
                // anyPicture outlives a seek, unlike `pictures`. A movie that has shown something
                // and is then sought past its last picture therefore still ends normally, and only
                // one that never gave a picture fails.
                if (!anyPicture) {
                    // Nothing to show: no end to report either, or a looping
                    // caller would open the movie again and again.
                    log::error("Movie has no picture that can be shown: " + item->url());
                    lock.unlock();
                    failed(item, "no picture could be read from it", PlayerItem::Failure::noVideo);
                    lock.lock();
                }
            }
            continue;
        }
        item->prune();
        media::Time wakeAt = media::Time::invalid();
        if (rate_ > 0) {
            if (endOfFile) {
                const media::Time end = item->lastPictureEnd();
                // A pass with no picture (a seek past the last one) ends at once.
                const bool passed = pictures == 0 || !(item->currentTime() < end);
                // endPosted is set before the lock is released, so the end is posted once a pass.
                // A seek made by a listener is found on the next turn of the loop and clears the
                // flag.
                if (!endPosted && anyPicture && passed) {
                    endPosted = true;
                    lock.unlock();
                    notify::NotificationCenter::defaultCenter().post(PlayerItem::didPlayToEndTimeNotification, item);
                    lock.lock();
                    continue;
                }
                if (!endPosted && anyPicture) wakeAt = item->hostTimeForItemTime(end);
            } else {
                // The queue is full: the next picture falling due frees a place, so that is the
                // moment to decode again.
                wakeAt = item->hostTimeForItemTime(item->firstUpcomingTime());
            }
        }
        // Compared in the wait below, so that play() or pause() ends it and the wake time is
        // worked out anew for the changed rate.
        const double rate = rate_;
        const auto wake = [&] { return stopping_ || generation_ != generation || seek_.has_value() || rate_ != rate; };
        if (wakeAt.isValid()) {
            changed_.wait_until(lock, steadyAt(wakeAt), wake);
        } else {
            changed_.wait(lock, wake);  // paused, or done with this pass
        }
    }
}

}  // namespace velorin::avfoundation
