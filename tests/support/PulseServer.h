// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private PulseAudio daemon for tests: its own runtime folder and socket, a
// null sink (whose monitor is a source) and a 440 Hz sine source "sine" as the
// default source. PULSE_SERVER points this process at it while it lives.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// Runs a pulseaudio child in a fresh temporary folder, waits for its socket and then points this
// process's clients at it through environment variables. Those are process-wide, so the object has
// to exist before a client connects, and ready() should be checked first.
extern char** environ;

namespace velorin::test {

class PulseServer {
public:
    static constexpr int kSineFrequency = 440;

    PulseServer() {
        char pattern[] = "/tmp/velorin-pulse-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        const std::string socket = dir_ + "/native";
        std::vector<std::string> args{
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=30", "--disable-shm=yes", "--use-pid-file=no",
            "--log-target=stderr", "--log-level=error",
            "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
            "-L", "module-null-sink sink_name=testsink",
            "-L", "module-sine-source source_name=sine rate=44100 frequency=" + std::to_string(kSineFrequency),
        };
        // This becomes the child's whole environment, so none of the caller's own PULSE or XDG
        // settings reach the daemon.
        std::vector<std::string> env{"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_, "PULSE_RUNTIME_PATH=" + dir_ + "/run",
                                     "PULSE_STATE_PATH=" + dir_ + "/state", "PATH=/usr/bin:/bin"};
        // These hold bare pointers into args and env, so neither vector may change between here
        // and the spawn; each list must end in a null pointer.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        struct stat st{};
        while (std::chrono::steady_clock::now() < deadline && ::stat(socket.c_str(), &st) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The loop ends on the socket or on the deadline, so one more look tells which.
        ready_ = ::stat(socket.c_str(), &st) == 0;
        // Give the modules after the socket a moment to load.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);
        setenv("PULSE_COOKIE", (dir_ + "/cookie").c_str(), 1);
    }
    ~PulseServer() {
        unsetenv("PULSE_SERVER");
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // Waiting reaps the child and makes sure it has exited before its folder is deleted.
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    // A copy would stop the same process and delete the same folder a second time.
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool ready() const { return ready_; }

private:
    std::string dir_;
    // Stays -1 unless a spawn succeeds. The destructor signals only positive values, because
    // kill(-1) would reach every process this user may signal.
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace velorin::test
