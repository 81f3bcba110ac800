// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The CPU time another process has used so far, read from /proc.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace velorin::bench {

// User plus system time of `pid` so far, in ms; 0 when it cannot be read.
inline double cpuMilliseconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);  // utime and stime
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

}  // namespace velorin::bench
