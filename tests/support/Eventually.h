// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waits, polling every 2 ms, until a condition holds or a time-out passes.

#include <chrono>
#include <functional>
#include <thread>

namespace velorin::test {

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace velorin::test
