// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the benchmarks of the running application share to drive it as a
// person does, on the AppSession's Xvfb: its windows and a click into one.
// Include after tests/app/AppEndToEnd.h.

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velorin::bench {

// The main window once it is mapped: 0 when it did not come within `timeout`.
inline unsigned long waitForMainWindow(std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (unsigned long id : testing::AppSession::windows(testing::kMain))
            if (testing::AppSession::geometry(id).width >= 1000) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// The application's visible windows, popups and dialogs included.
inline std::vector<unsigned long> appWindows() {
    std::vector<unsigned long> ids;
    std::istringstream lines(
        testing::AppSession::run({"xdotool", "search", "--onlyvisible", "--classname", "velorin"}).out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ids.push_back(std::stoul(line));
    return ids;
}

inline bool clickAt(unsigned long window, int x, int y) {
    const auto g = testing::AppSession::geometry(window);
    return testing::AppSession::click(g.x + x, g.y + y);
}

}  // namespace velorin::bench
