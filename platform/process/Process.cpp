// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/process/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/log/Log.h"

// Starts child programs with posix_spawn, exchanges data with them over pipes and reaps them.
// start() sets up descriptors, signals and process group for both run() and spawnDetached(). run()
// then polls the pipes until both outputs end, onOutput says stop or the deadline passes, and only
// afterwards reaps the child and fills in the Result. A child from spawnDetached() is not reaped
// here until wait() is called with its pid. No state is kept between calls.
extern char** environ;

namespace velorin::process {
namespace {

// The null-terminated pointer array that exec expects. It borrows the characters of `args`, so
// those strings must outlive it and stay unchanged.
struct Argv {
    std::vector<char*> pointers;
    explicit Argv(const std::vector<std::string>& args) {
        for (const auto& a : args) pointers.push_back(const_cast<char*>(a.c_str()));
        pointers.push_back(nullptr);
    }
};

// A negative descriptor means /dev/null for that stream. Answers the pid, or -1 when argv is empty
// or the spawn fails; the caller keeps ownership of the descriptors it passed.
pid_t start(const std::vector<std::string>& argv, int inFd, int outFd, int errFd, bool ownGroup) {
    if (argv.empty() || argv[0].empty()) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inFd >= 0) posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours reaches the program: a child that lives on (the
    // adb server forks one) would otherwise keep our listening sockets and
    // their ports after we end.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals are inherited across exec. An empty mask and default actions
    // keep this process's signal setup from changing how the child reacts.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        // Group 0 means a new group whose id is the child's own pid, which is what lets
        // killGroup() address it as -pid.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    Argv args(argv);
    pid_t pid = -1;
    // Only a bare name goes through PATH; a name with a slash is used as a path as it stands.
    bool search = argv[0].find('/') == std::string::npos;
    int rc = search ? posix_spawnp(&pid, args.pointers[0], &actions, &attr, args.pointers.data(), environ)
                    : posix_spawn(&pid, args.pointers[0], &actions, &attr, args.pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        log::error("Cannot start " + argv[0] + ": " + std::strerror(rc));
        return -1;
    }
    return pid;
}

// The child and everything it started (it leads its own group).
void killGroup(pid_t pid) {
    // A negative pid addresses the whole group; if that fails, the child alone is signalled.
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

// Writes what it can of `bytes` into the pipe `fd` (non-blocking): the bytes
// written, or -1 (the reader has gone, or an error). A reader that has gone
// raises no SIGPIPE in this process.
ssize_t writeQuietly(int fd, const char* bytes, std::size_t size) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // SIGPIPE from a write goes to the writing thread, so blocking it in this thread is enough to
    // hold it back until it is taken below.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t written;
    do {
        written = ::write(fd, bytes, size);
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EPIPE) {
        // The signal this write raised, taken before it can be delivered.
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    // A full pipe is not a failure: 0 tells run() to keep the descriptor and poll again.
    if (written < 0 && errno == EAGAIN) return 0;
    return written;
}

// Exactly one field changes: exit status 3 gives exitCode 3 and signal 0, while a SIGKILL gives
// signal 9 and leaves exitCode at -1.
void fillStatus(Result& result, int status) {
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

Result run(const std::vector<std::string>& argv, const Options& options) {
    Result result;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps these descriptors out of other programs started meanwhile; the copies
    // dup2 makes for the child do not carry the flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    int inPipe[2] = {-1, -1};
    if (!options.input.empty() && pipe2(inPipe, O_CLOEXEC) != 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        return result;
    }
    pid_t pid = start(argv, inPipe[0], outPipe[1], options.mergeStderr ? outPipe[1] : errPipe[1], true);
    // The parent must drop its copies of the write ends, or the reads below would never see end of
    // file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (inPipe[0] >= 0) {
        close(inPipe[0]);
        // A blocking write of a large input could hang both sides: the child stuck on a full
        // output pipe, this process stuck on a full input pipe.
        fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    }
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        if (inPipe[1] >= 0) close(inPipe[1]);
        return result;
    }
    result.started = true;
    if (options.mergeStderr) {
        // Nothing writes into the second pipe: its end of file is at once.
        close(errPipe[0]);
        errPipe[0] = -1;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + options.timeout;
    // The third: the input, until all of it is written.
    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Counts the output pipes only. Unwritten input does not keep the loop going once both outputs
    // have ended.
    int open = errPipe[0] >= 0 ? 2 : 1;
    std::size_t inputWritten = 0;
    char buffer[8192];
    while (open > 0) {
        // Worked out anew each round, so interrupted or short polls do not extend the total time.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        // poll skips negative descriptors and clears their revents, so closed or unused slots can
        // stay in the array as -1.
        int n = poll(fds, 3, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t wrote =
                writeQuietly(fds[2].fd, options.input.data() + inputWritten, options.input.size() - inputWritten);
            if (wrote > 0) inputWritten += static_cast<std::size_t>(wrote);
            // A reader that has gone ends the input without failing the run. Closing the pipe
            // after the last byte is what gives the child its end of file.
            if (wrote < 0 || inputWritten == options.input.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // Zero is end of file; other read errors close the stream the same way.
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            // The callback sees the whole chunk, before maxOutput cuts it. The chunk it answers
            // false to is still kept in `out`.
            if (i == 0 && options.onOutput &&
                !options.onOutput(std::string_view(buffer, static_cast<std::size_t>(got)))) {
                result.stopped = true;
            }
            std::string& sink = *sinks[i];
            // With maxOutput 10000 and 8192 bytes held, a 4000-byte chunk has room for 1808; the
            // rest is dropped and truncated is set. Reading goes on regardless, so the child never
            // blocks on a full pipe.
            std::size_t room = options.maxOutput > sink.size() ? options.maxOutput - sink.size() : 0;
            if (static_cast<std::size_t>(got) > room) result.truncated = true;
            sink.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(got)));
        }
        if (result.stopped) break;
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }

    int status = 0;
    if (result.timedOut || result.stopped) {
        // The child has not been reaped yet, so its pid cannot have passed to another process.
        // After SIGKILL the blocking wait collects it.
        killGroup(pid);
        waitpid(pid, &status, 0);
        if (result.timedOut) log::error("Program timed out and was stopped: " + argv[0]);
    } else {
        // Both streams are closed; the child may still be running (it closed
        // them itself), so the wait is bounded by the same deadline.
        while (true) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR)) break;
            if (Clock::now() >= deadline) {
                result.timedOut = true;
                killGroup(pid);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(2000);
        }
    }
    fillStatus(result, status);
    // The child may have exited with 0 just before the kill. Since succeeded() does not look at
    // `stopped`, the -1 is what makes a stopped run count as not succeeded.
    if (result.timedOut || result.stopped) result.exitCode = -1;
    return result;
}

pid_t spawnDetached(const std::vector<std::string>& argv) { return start(argv, -1, -1, -1, false); }

int wait(pid_t pid) {
    // waitpid takes 0 and negative values as "any child" of some group or of all, which would reap
    // children that belong to someone else.
    if (pid <= 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    return findInPath(name, path ? path : "");
}

// Tries the entries from left to right. With "/usr/bin::bin:/opt/" and the name "adb" it tests
// /usr/bin/adb, skips the empty entry and "bin", then tests /opt/adb.
std::string findInPath(const std::string& name, const std::string& path) {
    if (name.empty() || name.find('/') != std::string::npos) return "";
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find(':', begin);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(begin, end - begin);
        begin = end + 1;
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
        if (isExecutableFile(candidate)) return candidate;
    }
    return "";
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // Directories can carry the execute bit too, hence the test for a regular file; stat follows
    // symbolic links, so a link to a program counts.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool kill(pid_t pid, int signal) {
    // To the system call, 0 means the caller's own group and -1 every process it may signal, so
    // neither may get through.
    if (pid <= 0) return false;
    return ::kill(pid, signal) == 0;
}

}  // namespace velorin::process
