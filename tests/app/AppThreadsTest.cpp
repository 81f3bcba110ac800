// SPDX-License-Identifier: GPL-3.0-or-later
// The threads and descriptors of the running application once it has come
// up: the descriptor watchers of every layer share one thread.
#include <dirent.h>

#include <fstream>
#include <map>

#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

// Thread names (from the /proc task list) and how many threads have each.
std::map<std::string, int> threadNames(pid_t pid) {
    std::map<std::string, int> names;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        ++names[name];
    }
    return names;
}

int descriptorCount(pid_t pid) {
    int count = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

TEST_F(AppEndToEnd, TheDescriptorWatchersOfEveryLayerShareOneThread) {
    std::unique_ptr<AppProcess> app;
    ASSERT_NE(startApp(app), 0u);
    ASSERT_TRUE(waitForDiscovery(*app)) << app->log();
    // What starts with the window has started.
    std::this_thread::sleep_for(2s);

    const auto names = threadNames(app->pid());
    int threads = 0;
    std::string table;
    for (const auto& [name, count] : names) {
        threads += count;
        table += "  " + name + ": " + std::to_string(count) + "\n";
    }
    const int descriptors = descriptorCount(app->pid());
    RecordProperty("threads", threads);
    RecordProperty("descriptors", descriptors);
    std::cout << threads << " threads, " << descriptors << " descriptors\n" << table;

    const auto watcher = names.find("fd watch");
    ASSERT_NE(watcher, names.end()) << table;
    EXPECT_EQ(watcher->second, 1) << table;
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
