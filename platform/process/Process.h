// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running programs: always an argument vector (no shell), stdin from
// /dev/null or a given text, stdout and stderr both drained, a time-out, and
// kill by pid.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::process {

struct Options {
    Options() = default;
    Options(std::chrono::milliseconds timeout, std::size_t maxOutput = 1 << 20)
        : timeout(timeout), maxOutput(maxOutput) {}

    // The child is killed (SIGKILL) when it runs longer.
    std::chrono::milliseconds timeout{10000};
    // Bytes kept of each stream; the rest is read and dropped.
    std::size_t maxOutput = 1 << 20;
    // Told each chunk of standard output as it arrives; answering false ends
    // the child at once (it is killed, the result is not a time-out).
    std::function<bool(std::string_view)> onOutput;
    // Standard error goes into the same pipe as standard output, so both
    // arrive in `out` in the order the program wrote them (`err` stays empty).
    bool mergeStderr = false;
    // Written to the program's standard input, which then ends (else it reads
    // /dev/null). What a person typed goes here rather than among the
    // arguments: every user of the computer can read a command line.
    std::string input;
};

struct Result {
    bool started = false;   // false: the program could not be started
    bool timedOut = false;  // killed at the time-out
    int exitCode = -1;      // exit status, or -1 when killed by a signal
    int signal = 0;         // the signal that ended it, 0 when it exited
    bool truncated = false; // an output stream went over maxOutput
    bool stopped = false;   // ended because onOutput answered false
    std::string out;
    std::string err;

    bool succeeded() const { return started && !timedOut && exitCode == 0; }
};

// Runs argv[0] (searched in PATH when it holds no "/") with the arguments and
// waits for it to end, at most the time-out. The child leads a process group
// of its own, so a time-out also ends what it started.
Result run(const std::vector<std::string>& argv, const Options& options = {});

// Starts a program without waiting: stdin, stdout and stderr go to /dev/null.
// Answers the pid, or -1. The caller reaps it with wait().
pid_t spawnDetached(const std::vector<std::string>& argv);

// Waits for a child started by spawnDetached; answers its exit code or -1.
int wait(pid_t pid);

// The absolute path of an executable `name` in the directories of `path`
// (PATH when not given). Only absolute entries count, so "." or an empty
// entry never finds a program in the working directory; "" when none.
std::string findInPath(const std::string& name);
std::string findInPath(const std::string& name, const std::string& path);
// Whether `path` names a regular file this process may run.
bool isExecutableFile(const std::string& path);

// Sends `signal` to the pid; false when the pid is not valid or the call fails.
bool kill(pid_t pid, int signal);

}  // namespace velorin::process
