// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/CountDown.h"

#include <thread>

namespace velorin {

// Counts down on the calling thread, sleeping before each lower number: "3" gives the listener 3,
// 2, 1, 0 shown, then 0 hidden, five calls over three sleeps.
CountDown::CountDown(Sleeper sleeper) : sleeper_(std::move(sleeper)) {
    if (!sleeper_) sleeper_ = [](std::chrono::milliseconds span) { std::this_thread::sleep_for(span); };
}

int CountDown::length(std::string_view delayText) {
    if (delayText == "5") return 5;
    if (delayText == "3") return 3;
    return 0;
}

void CountDown::run(std::string_view delayText, const Listener& listener) const {
    int n = length(delayText);
    if (n == 0) return;
    listener(std::to_string(n), true);
    while (n > 0) {
        sleeper_(std::chrono::seconds(1));
        --n;
        listener(std::to_string(n), true);
    }
    // Follows the shown 0 without a sleep, so that number gets no second of its own.
    listener(std::to_string(n), false);
}

}  // namespace velorin
