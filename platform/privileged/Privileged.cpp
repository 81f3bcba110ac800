// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/privileged/Privileged.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "platform/process/Process.h"

namespace velorin::privileged {

namespace {
// Runs argument vectors, with or without a program such as pkexec in front, and turns the outcome
// into a flag, a code and one message. Callers take the shared runner from runner(), and
// setRunner() swaps it under the same mutex. needsAdministrator() stands apart and only looks at
// the file system.
std::mutex runnerMutex;
std::shared_ptr<CommandRunner>& currentRunner() {
    static std::shared_ptr<CommandRunner> instance = std::make_shared<PkexecRunner>();
    return instance;
}
}  // namespace

Result PkexecRunner::run(const std::vector<std::string>& argv, bool asAdministrator) {
    Result result;
    if (argv.empty()) {
        result.errorMessage = "no command";
        return result;
    }
    std::vector<std::string> command;
    if (asAdministrator) command.push_back(program_);
    command.insert(command.end(), argv.begin(), argv.end());
    process::Options options;
    // The administrator prompt waits for the user.
    options.timeout = std::chrono::minutes(10);
    const process::Result ran = process::run(command, options);
    result.exitCode = ran.exitCode;
    result.succeeded = ran.succeeded();
    // The order matters: a program that never started and one that timed out both have exit code
    // -1, which alone would say nothing useful.
    if (!result.succeeded) {
        result.errorMessage = !ran.started ? "could not start " + command.front()
                              : ran.timedOut ? "timed out"
                              : !ran.err.empty() ? ran.err
                                                           : "exit code " + std::to_string(ran.exitCode);
    }
    return result;
}

// Hands out a shared pointer, so a runner replaced by setRunner() lives on until its last user
// lets go.
std::shared_ptr<CommandRunner> runner() {
    std::lock_guard lock(runnerMutex);
    return currentRunner();
}

// Null puts a fresh PkexecRunner back.
void setRunner(std::shared_ptr<CommandRunner> runner) {
    std::lock_guard lock(runnerMutex);
    currentRunner() = runner ? std::move(runner) : std::make_shared<PkexecRunner>();
}

// Climbs to the nearest existing ancestor: for /opt/a/b with only /opt present, /opt is tested. A
// relative path that runs out of parents is tested as the working directory.
bool needsAdministrator(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p(path);
    while (!p.empty() && !std::filesystem::exists(p, ec)) {
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    if (p.empty()) p = ".";
    return access(p.c_str(), W_OK) != 0;
}

}  // namespace velorin::privileged
