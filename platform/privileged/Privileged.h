// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running a command with administrator rights: pkexec (polkit) with an argument
// vector, never a shell string, so every argument reaches the program as it
// stands. A command whose target the user can write runs without pkexec.

#include <memory>
#include <string>
#include <vector>

namespace velorin::privileged {

struct Result {
    bool succeeded = false;
    int exitCode = -1;
    std::string errorMessage;  // the command's error output, or why it did not run
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Runs argv[0] with the arguments; through pkexec when `asAdministrator`.
    virtual Result run(const std::vector<std::string>& argv, bool asAdministrator) = 0;
};

// Runs commands through `pkexecProgram` (pkexec from PATH by default).
class PkexecRunner : public CommandRunner {
public:
    explicit PkexecRunner(std::string pkexecProgram = "pkexec") : program_(std::move(pkexecProgram)) {}
    Result run(const std::vector<std::string>& argv, bool asAdministrator) override;

private:
    std::string program_;
};

// The runner every caller uses; tests install a fake one.
std::shared_ptr<CommandRunner> runner();
void setRunner(std::shared_ptr<CommandRunner> runner);

// Whether changing `path` (made when missing) needs administrator rights: its
// nearest existing folder is not writable by this process.
bool needsAdministrator(const std::string& path);

}  // namespace velorin::privileged
