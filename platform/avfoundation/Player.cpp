// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/Player.h"

#include <chrono>

#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin::avfoundation {

namespace {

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
    worker_ = std::thread([this] { run(); });
}

Player::~Player() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++generation_;
    }
    changed_.notify_all();
    worker_.join();
}

void Player::play() {
    std::lock_guard lock(mutex_);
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
        ++generation_;
        dropped = std::move(seek_);
        seek_.reset();
    }
    changed_.notify_all();
    if (dropped && dropped->completion) dropped->completion(false);
}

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

void Player::run() {
    std::unique_ptr<MovieDecoder> decoder;
    std::shared_ptr<PlayerItem> decoderItem;  // the item `decoder` reads
    bool endOfFile = false;
    bool endPosted = false;
    std::size_t pictures = 0;  // decoded in this pass through the movie

    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto item = item_;
        const uint64_t generation = generation_;
        if (item != decoderItem) {
            lock.unlock();
            decoder.reset();
            decoderItem = item;
            endOfFile = false;
            endPosted = false;
            pictures = 0;
            if (item && item->source() && item->status() != PlayerItem::Status::failed) {
                std::string error;
                auto interrupted = [this, generation] {
                    std::lock_guard guard(mutex_);
                    return stopping_ || generation_ != generation;
                };
                decoder = MovieDecoder::open(*item->source(), interrupted, &error);
                if (decoder) {
                    item->setRotation(decoder->rotation());
                    item->setStatus(PlayerItem::Status::readyToPlay, {}, decoder->duration());
                } else {
                    log::error("Movie cannot be played: " + item->url() + ": " + error);
                    item->setStatus(PlayerItem::Status::failed, error);
                }
            }
            lock.lock();
            continue;
        }
        if (!item || !decoder) {
            changed_.wait(lock, [&] { return stopping_ || generation_ != generation || seek_; });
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
            // Only the start of the movie is a target this player needs.
            const bool done = decoder->rewind();
            item->resetTimeline(media::Time::zero());
            endOfFile = !done;
            endPosted = false;
            pictures = 0;
            if (seek.completion) seek.completion(done);
            lock.lock();
            continue;
        }
        if (!endOfFile && item->upcomingCount() < kPicturesAhead) {
            lock.unlock();
            MovieFrame frame;
            const auto result = decoder->read(frame);
            lock.lock();
            if (generation_ != generation || seek_) continue;  // changed meanwhile: the picture is stale
            if (result == MovieDecoder::Result::frame) {
                item->pushPicture(std::move(frame));
                ++pictures;
            } else {
                endOfFile = true;
                if (pictures == 0) {
                    // Nothing to show: no end to report either, or a looping
                    // caller would open the movie again and again.
                    log::error("Movie has no picture that can be shown: " + item->url());
                    item->setStatus(PlayerItem::Status::failed, "no picture", item->duration());
                }
            }
            continue;
        }
        item->prune();
        media::Time wakeAt = media::Time::invalid();
        if (rate_ > 0) {
            if (endOfFile) {
                const media::Time end = item->lastPictureEnd();
                if (!endPosted && pictures > 0 && !(item->currentTime() < end)) {
                    endPosted = true;
                    lock.unlock();
                    notify::NotificationCenter::defaultCenter().post(PlayerItem::didPlayToEndTimeNotification, item);
                    lock.lock();
                    continue;
                }
                if (!endPosted && pictures > 0) wakeAt = item->hostTimeForItemTime(end);
            } else {
                wakeAt = item->hostTimeForItemTime(item->firstUpcomingTime());
            }
        }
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
