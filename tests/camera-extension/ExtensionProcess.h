// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starts a program of the build with a given runtime folder, its output in a
// file, and ends it by its pid.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Eventually.h"

extern char** environ;

namespace velorin::test {

// Whether a Unix socket at `path` takes connections within `timeout`.
inline bool waitForListener(const std::string& path, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    return eventually(
        [&] {
            const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            path.copy(address.sun_path, sizeof address.sun_path - 1);
            const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            return ok;
        },
        timeout);
}

class ChildProcess {
public:
    // Runs `argv` with stdout and stderr into `outputFile`; the environment is
    // this process's (the tests set XDG_RUNTIME_DIR before).
    ChildProcess(std::vector<std::string> argv, std::string outputFile) : output_(std::move(outputFile)) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() { kill(SIGTERM); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Sends `signal` to the child's pid and reaps it.
    void kill(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    std::string output() const {
        std::ifstream in(output_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::size_t count(const std::string& line) const {
        const std::string all = output();
        std::size_t n = 0;
        for (auto at = all.find(line); at != std::string::npos; at = all.find(line, at + line.size())) ++n;
        return n;
    }

private:
    std::string output_;
    pid_t pid_ = -1;
};

}  // namespace velorin::test
