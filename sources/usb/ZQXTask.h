// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run of a helper program (adb, lsof, aapt): an argument vector, never a
// shell line. launch() waits for the child with both of its streams drained
// and a time-out after which the child and what it started are killed, and
// answers what it printed on standard output.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace velorin {

class ZQXTask {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{15000};
    // Output kept of each stream; the rest is read and dropped.
    static constexpr std::size_t kMaxOutput = 16u << 20;
    // Posted with the task's pid (int) when a privileged child has ended.
    static constexpr const char* kDidTerminateNotification = "ZQXTaskDidTerminateNotification";

    ZQXTask();
    explicit ZQXTask(std::string launchPath);
    ZQXTask(std::string launchPath, std::vector<std::string> arguments);

    void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    void setCurrentDirectoryPath(std::string cwd) { cwd_ = std::move(cwd); }
    void setLaunchPath(std::string launchPath) { launchPath_ = std::move(launchPath); }
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    const std::vector<std::string>& arguments() const { return arguments_; }
    const std::string& currentDirectoryPath() const { return cwd_; }
    const std::string& launchPath() const { return launchPath_; }
    bool isRunning() const { return isRunning_; }
    pid_t processIdentifier() const { return pid_; }
    int terminationStatus() const { return terminationStatus_; }
    // The whole result of the last launch (exit status, error text, time-out).
    const process::Result& result() const { return result_; }

    // Runs the program to its end on the calling thread; its standard output.
    // The error stream is read (so a chatty child never blocks) but not part
    // of the answer.
    std::string launch();

    // Runs the program through pkexec (the desktop's authorization agent asks
    // for the administrator's consent) without waiting: 0 once started, else
    // an error status. The end is posted as kDidTerminateNotification.
    int launchWithAuth();
    // 0 when privileged launches are possible (pkexec is installed).
    static int sharedAuthorizationWithError();
    // Waits for the privileged child and stores its status.
    void waitUntilExit();
    // Does nothing: launch() ends its child itself at the time-out.
    void terminate() {}

    std::string description() const;

    static ZQXTask launchedPrivilegedTaskWithLaunchPath(std::string launchPath, std::vector<std::string> arguments = {});

private:
    std::vector<std::string> arguments_;
    std::string cwd_;
    std::string launchPath_;
    bool isRunning_ = false;
    pid_t pid_ = -1;
    int terminationStatus_ = 0;
    std::chrono::milliseconds timeout_ = kDefaultTimeout;
    process::Result result_;
};

}  // namespace velorin
