// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The running child processes of a process with a given program name, as
// /proc lists them (the name as the kernel keeps it: at most 15 characters).

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velorin::test {

inline std::vector<pid_t> childProcesses(pid_t parent, const std::string& name) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(file)), {});
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        const char state = stat[close + 2];
        if (state == 'Z' || state == 'X') continue;
        if (stat.substr(open + 1, close - open - 1) != name) continue;
        if (std::stol(stat.substr(close + 4)) == parent) children.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return children;
}

}  // namespace velorin::test
