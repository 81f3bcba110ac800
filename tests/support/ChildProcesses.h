// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The running child processes of a process with a given program name, as
// /proc lists them (the name as the kernel keeps it: at most 15 characters),
// every running process a process started, children and theirs, those of a
// given environment, and the descriptors a process holds open on a given
// kind of file.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace velorin::test {

// The whole of a /proc file; empty when the process has gone meanwhile (a
// read of an ended process's file fails with ESRCH, which a stream would
// throw as an exception).
inline std::string procFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;
};

// The running processes (no zombies).
inline std::vector<ProcessEntry> runningProcesses() {
    std::vector<ProcessEntry> all;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = procFile(entry.path() / "stat");
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        const char state = stat[close + 2];
        if (state == 'Z' || state == 'X') continue;
        all.push_back({static_cast<pid_t>(std::stol(pid)), static_cast<pid_t>(std::stol(stat.substr(close + 4))),
                       stat.substr(open + 1, close - open - 1)});
    }
    return all;
}

inline std::vector<pid_t> childProcesses(pid_t parent, const std::string& name) {
    std::vector<pid_t> children;
    for (const auto& process : runningProcesses())
        if (process.name == name && process.parent == parent) children.push_back(process.pid);
    return children;
}

// Every running process below `ancestor`, whatever its name.
inline std::vector<ProcessEntry> descendantProcesses(pid_t ancestor) {
    const auto all = runningProcesses();
    std::vector<ProcessEntry> found;
    std::vector<pid_t> parents{ancestor};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (const auto& process : all)
            if (process.parent == parent) {
                found.push_back(process);
                parents.push_back(process.pid);
            }
    }
    return found;
}

// The running processes, this one left out, whose environment holds the
// entry `entry` ("NAME=value"): what a program started with that environment
// started, also after it left its parent's session or changed its user.
inline std::vector<pid_t> processesWithEnvironment(const std::string& entry) {
    std::vector<pid_t> found;
    for (const auto& process : runningProcesses()) {
        if (process.pid == ::getpid()) continue;
        std::istringstream environment(procFile("/proc/" + std::to_string(process.pid) + "/environ"));
        for (std::string item; std::getline(environment, item, '\0');)
            if (item == entry) {
                found.push_back(process.pid);
                break;
            }
    }
    return found;
}

// The descriptors of process `pid` whose target begins with `prefix` (as
// /proc/PID/fd shows it: "/memfd:NAME (deleted)", "socket:[...]", a path).
inline std::vector<int> descriptorsOf(pid_t pid, const std::string& prefix) {
    std::vector<int> fds;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (target.rfind(prefix, 0) == 0) fds.push_back(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

}  // namespace velorin::test
