// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A display link: a thread that calls back 60 times a second at absolute
// host-clock deadlines, with the time of the tick and of the next one.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/media/Time.h"

namespace velorin::media {

class DisplayLink {
public:
    using Callback = std::function<void(Time now, Time outputTime)>;
    static constexpr int kRefreshRate = 60;

    explicit DisplayLink(Callback callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    void start();
    // Returns once no callback runs any more, unless called from the callback itself.
    void stop();
    bool isRunning() const { return running_.load(); }

private:
    void loop();
    Callback callback_;
    std::mutex mutex_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace velorin::media
