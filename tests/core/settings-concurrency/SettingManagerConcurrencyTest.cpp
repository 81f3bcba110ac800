// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/SettingManager.h"

using namespace velorin;

// The settings window writes while recording threads read: readers always see
// one whole value, never a torn one.
TEST(SettingManagerConcurrency, ReadersSeeWholeValuesWhileTheMainThreadWrites) {
    auto& settings = SettingManager::shareSettingManager();
    const std::string a(200, 'a'), b(300, 'b');
    settings.setRecordDir(a);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                std::string v = settings.recordDir();
                if (v != a && v != b) ++torn;
            }
        });
    }
    for (int i = 0; i < 20000; ++i) settings.setRecordDir(i % 2 ? a : b);
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn, 0);
}
