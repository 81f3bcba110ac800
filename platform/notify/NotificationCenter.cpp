// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/notify/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace velorin::notify {

// Delivers posted notifications to the observers registered for their name, either directly on the
// posting thread or through each observer's queue. The token given out on registration is the
// observer object itself, shared by the caller, the center's list and any delivery under way.
// Posting copies the matching tokens under the lock and calls handlers after releasing it. Removal
// therefore works through a flag in the observer, checked just before its handler runs, besides
// taking it off the list.
class Observer {
public:
    Observer(std::string name, dispatch::QueueRef queue, Handler handler)
        : name(std::move(name)), queue(std::move(queue)), handler(std::move(handler)) {}

    bool observes(const std::string& posted) const { return name.empty() || name == posted; }

    // Checked again when a queued delivery runs, so a removal stops the posts
    // already scheduled too.
    void deliver(const Notification& notification) const {
        if (!removed.load(std::memory_order_acquire)) handler(notification);
    }

    // Constant after construction, so posting threads and queues can read these without a lock;
    // only the atomic flag changes.
    const std::string name;
    const dispatch::QueueRef queue;
    const Handler handler;
    std::atomic<bool> removed{false};
};

struct NotificationCenter::State {
    std::mutex mutex;
    std::vector<Token> observers;
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may post while the process exits.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() : state_(std::make_unique<State>()) {}

NotificationCenter::~NotificationCenter() {
    // Tokens held by callers or by queued deliveries can outlive the center, so the flag is what
    // silences them.
    for (auto& observer : state_->observers) observer->removed = true;
}

Token NotificationCenter::addObserver(const std::string& name, dispatch::QueueRef queue, Handler handler) {
    auto token = std::make_shared<Observer>(name, std::move(queue), std::move(handler));
    std::lock_guard lock(state_->mutex);
    state_->observers.push_back(token);
    return token;
}

void NotificationCenter::removeObserver(const Token& token) {
    if (!token) return;
    // Set before waiting for the lock, so a post that has already copied this token skips it from
    // here on. Removing the same token again changes nothing.
    token->removed.store(true, std::memory_order_release);
    std::lock_guard lock(state_->mutex);
    auto& observers = state_->observers;
    observers.erase(std::remove(observers.begin(), observers.end(), token), observers.end());
}

void NotificationCenter::post(const std::string& name, std::any object, std::map<std::string, std::any> userInfo) {
    // Fixes who gets this post, in order of registration: an observer added by a handler during it
    // waits for the next post, while one removed by an earlier handler is skipped in deliver.
    std::vector<Token> targets;
    {
        std::lock_guard lock(state_->mutex);
        for (auto& observer : state_->observers) {
            if (observer->observes(name)) targets.push_back(observer);
        }
    }
    if (targets.empty()) return;
    // Observers run without the center's lock, so they may add, remove and post.
    auto notification =
        std::make_shared<const Notification>(Notification{name, std::move(object), std::move(userInfo)});
    for (auto& observer : targets) {
        if (!observer->queue) {
            observer->deliver(*notification);
        } else {
            // The block owns both the observer and the notification, since post may have returned
            // by the time it runs. All queued deliveries share one constant notification instead
            // of copying the payload.
            observer->queue->async([observer, notification] { observer->deliver(*notification); });
        }
    }
}

}  // namespace velorin::notify
