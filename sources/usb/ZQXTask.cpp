// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/usb/ZQXTask.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

namespace {
// Runs a helper program from an argument vector, in one of two ways. launch() blocks until the
// child ends and keeps its result in the task. launchWithAuth() starts the program through pkexec
// and returns at once; a worker then reaps the child and posts its status, while waitUntilExit()
// polls for its end.
std::string currentDirectory() {
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    return error ? std::string() : path.string();
}
}  // namespace

ZQXTask::ZQXTask() : cwd_(currentDirectory()) {}
ZQXTask::ZQXTask(std::string launchPath) : cwd_(currentDirectory()), launchPath_(std::move(launchPath)) {}
ZQXTask::ZQXTask(std::string launchPath, std::vector<std::string> arguments)
    : arguments_(std::move(arguments)), cwd_(currentDirectory()), launchPath_(std::move(launchPath)) {}

std::string ZQXTask::launch() {
    // Cleared first, so a launch with an empty path does not leave the previous run's result
    // behind.
    result_ = {};
    if (launchPath_.empty()) return "";
    std::vector<std::string> argv{launchPath_};
    argv.insert(argv.end(), arguments_.begin(), arguments_.end());
    process::Options options;
    options.timeout = timeout_;
    options.maxOutput = kMaxOutput;
    isRunning_ = true;
    result_ = process::run(argv, options);
    isRunning_ = false;
    terminationStatus_ = result_.exitCode;
    return result_.out;
}

int ZQXTask::sharedAuthorizationWithError() { return process::findInPath("pkexec").empty() ? -60001 : 0; }

int ZQXTask::launchWithAuth() {
    // Without pkexec nothing is started and -60001 is returned; a relative path or a failed start
    // gives -60005.
    if (int status = sharedAuthorizationWithError(); status != 0) return status;
    if (launchPath_.empty() || launchPath_[0] != '/') return -60005;  // an absolute program only
    std::vector<std::string> argv{process::findInPath("pkexec"), launchPath_};
    argv.insert(argv.end(), arguments_.begin(), arguments_.end());
    pid_t pid = process::spawnDetached(argv);
    if (pid < 0) return -60005;
    pid_ = pid;
    isRunning_ = true;
    // The child is reaped on a worker; its end is posted.
    dispatch::Queue::global()->async([pid] {
        // The worker holds just the pid, so the task may be moved or destroyed before the child
        // ends. For the same reason it does not reset isRunning_; waitUntilExit does that.
        int status = process::wait(pid);
        notify::NotificationCenter::defaultCenter().post(kDidTerminateNotification, static_cast<int>(pid),
                                                         {{"status", status}});
    });
    return 0;
}

// Signal 0 only tests whether the pid exists, here every 10 ms. An ended child still exists until
// it is reaped, so the loop relies on the worker's wait.
void ZQXTask::waitUntilExit() {
    // The privileged child is reaped by the worker of launchWithAuth; wait
    // until it is gone.
    while (isRunning_ && pid_ > 0 && process::kill(pid_, 0)) usleep(10000);
    isRunning_ = false;
}

std::string ZQXTask::description() const {
    std::ostringstream text;
    text << "<ZQXTask " << static_cast<const void*>(this) << ">";
    text << " " << launchPath_;
    for (const auto& argument : arguments_) text << " " << argument;
    return text.str();
}

ZQXTask ZQXTask::launchedPrivilegedTaskWithLaunchPath(std::string launchPath, std::vector<std::string> arguments) {
    ZQXTask task(std::move(launchPath), std::move(arguments));
    // Blocks until the child ends, so the returned task already holds its result.
    task.launch();
    return task;
}

}  // namespace velorin
