// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The CPU time another process, or some of its threads, used so far, read from /proc.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace velorin::bench {

// User plus system time in ms of the process or thread whose stat file is
// `statPath` (a /proc entry), if its name is `name` (any name when empty);
// 0 when it cannot be read.
inline double statCpuMilliseconds(const std::string& statPath, const std::string& name = {}) {
    std::ifstream in(statPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return 0;
    if (!name.empty() && text.substr(open + 1, close - open - 1) != name) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);  // utime and stime
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// User plus system time of `pid` so far, in ms; 0 when it cannot be read.
inline double cpuMilliseconds(pid_t pid) { return statCpuMilliseconds("/proc/" + std::to_string(pid) + "/stat"); }

// The same for the threads of `pid` named `name`, together.
inline double threadsCpuMilliseconds(pid_t pid, const std::string& name) {
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        total += statCpuMilliseconds((task.path() / "stat").string(), name);
    return total;
}

}  // namespace velorin::bench
