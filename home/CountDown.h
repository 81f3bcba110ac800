// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The count-down shown over the preview before a resume or a snapshot: "5"
// counts 5, 4, 3, 2, 1, 0 over five seconds, "3" counts 3, 2, 1, 0, any other
// text ("immediately") counts nothing. It blocks the calling (background)
// thread; every number is handed to the listener as it is shown.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace velorin {

class CountDown {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    // The number to show and whether it is shown; the owner moves it to the
    // main thread.
    using Listener = std::function<void(const std::string& delay, bool showDelay)>;

    // The real sleeper; tests hand in one that does not wait.
    explicit CountDown(Sleeper sleeper = {});

    // 5 for exactly "5", 3 for exactly "3", otherwise 0.
    static int length(std::string_view delayText);

    // (n, shown) first, then each lower number after a second's sleep, then
    // (0, hidden); nothing at all for a length of 0.
    void run(std::string_view delayText, const Listener& listener) const;

private:
    Sleeper sleeper_;
};

}  // namespace velorin
