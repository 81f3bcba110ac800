// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The in-process notification center.
//
// Observers either run synchronously on the posting thread (queue == nullptr,
// the "method observer" form) or are scheduled on a queue (block observers,
// usually the main queue). The object is type-erased: shared_ptrs, numbers,
// text. Removing a token stops delivery at once, also of posts already
// scheduled on the observer's queue (a handler already running finishes).

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/dispatch/Queue.h"

namespace velorin::notify {

struct Notification {
    std::string name;
    std::any object;
    std::map<std::string, std::any> userInfo;
};

class Observer;
using Token = std::shared_ptr<Observer>;
using Handler = std::function<void(const Notification&)>;

class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();

    // An empty name observes every post.
    Token addObserver(const std::string& name, dispatch::QueueRef queue, Handler handler);
    void removeObserver(const Token& token);
    void post(const std::string& name, std::any object = {}, std::map<std::string, std::any> userInfo = {});

    NotificationCenter();
    ~NotificationCenter();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velorin::notify
