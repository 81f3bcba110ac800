// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/CountDown.h"

#include <gtest/gtest.h>

#include <vector>

namespace velorin {
namespace {

using Shown = std::vector<std::pair<std::string, bool>>;

struct CountDownCase {
    const char* text;
    Shown shown;
    // Expected both as the number of sleeps and as the length: "3" gives five notices, 3 down to 0
    // and then the hiding one, but only three sleeps.
    int seconds;
};

TEST(CountDown, ShowsEachNumberAfterASecondAndNothingForOtherTexts) {
    const CountDownCase cases[] = {
        {"5", {{"5", true}, {"4", true}, {"3", true}, {"2", true}, {"1", true}, {"0", true}, {"0", false}}, 5},
        {"3", {{"3", true}, {"2", true}, {"1", true}, {"0", true}, {"0", false}}, 3},
        {"immediately", {}, 0},
        {"", {}, 0},
        {"5 ", {}, 0},
        {"10", {}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::chrono::milliseconds> sleeps;
        // Notes each span instead of waiting, so the test takes no real time.
        CountDown countDown([&](std::chrono::milliseconds span) { sleeps.push_back(span); });
        Shown shown;
        countDown.run(c.text, [&](const std::string& delay, bool show) { shown.emplace_back(delay, show); });
        EXPECT_EQ(shown, c.shown) << c.text;
        // Built with parentheses as that many copies of 1000 ms; for 0 it is empty, so a text that
        // shows nothing must not sleep either.
        EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(c.seconds, std::chrono::seconds(1))) << c.text;
        EXPECT_EQ(CountDown::length(c.text), c.seconds) << c.text;
    }
}

}  // namespace
}  // namespace velorin
