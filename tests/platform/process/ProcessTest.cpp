// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process/Process.h"
#include "tests/support/ChildProcesses.h"

using namespace velorin;
using namespace std::chrono_literals;

TEST(Process, CollectsBothStreamsAndTheExitCode) {
    auto r = process::run({"sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(r.succeeded());
}

TEST(Process, MergedStreamsArriveInOneTextInTheOrderWritten) {
    process::Options options;
    options.mergeStderr = true;
    auto r = process::run({"sh", "-c", "echo one; echo two >&2; echo three; echo four >&2; exit 2"}, options);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.out, "one\ntwo\nthree\nfour\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 2);
    // A child that closes its standard output early still ends the read at its exit.
    auto quiet = process::run({"sh", "-c", "exec >&-; echo late >&2"}, options);
    EXPECT_EQ(quiet.out, "late\n");
    EXPECT_EQ(quiet.exitCode, 0);
}

TEST(Process, ArgumentsAreNeverReadByAShell) {
    auto r = process::run({"printf", "%s|", "a b", "$(id)", ";rm -rf x", "`x`"});
    EXPECT_EQ(r.out, "a b|$(id)|;rm -rf x|`x`|");
}

TEST(Process, StdinIsEmptyAndLargeOutputOnBothStreamsDoesNotBlock) {
    auto r = process::run({"cat"}, {2s, 1 << 20});
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(r.out, "");
    // 1 MB on each stream: more than a pipe holds, so both must be drained.
    auto big = process::run({"sh", "-c", "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2"}, {5s, 4096});
    EXPECT_TRUE(big.succeeded());
    EXPECT_EQ(big.out.size(), 4096u);
    EXPECT_EQ(big.err.size(), 4096u);
    EXPECT_TRUE(big.truncated);
}

// A given input reaches the program's standard input whole and then ends,
// also when it is more than a pipe holds; a program that leaves it unread
// costs this process no SIGPIPE.
TEST(Process, TheInputReachesStdinWholeAndEnds) {
    process::Options options(5s, 4 << 20);
    options.input = "one line\n";
    EXPECT_EQ(process::run({"cat"}, options).out, "one line\n");
    options.input.assign(3 << 20, 'x');
    const auto big = process::run({"wc", "-c"}, options);
    EXPECT_TRUE(big.succeeded());
    EXPECT_EQ(big.out, std::to_string(3 << 20) + "\n");
    const auto unread = process::run({"sh", "-c", "exec 0<&-; echo gone"}, options);
    EXPECT_TRUE(unread.succeeded());
    EXPECT_EQ(unread.out, "gone\n");
}

TEST(Process, TheChildInheritsNoOtherDescriptorOfOurs) {
    // A descriptor without close-on-exec, as a listening socket of a library may be.
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 3);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(process::run({"test", "-e", path}).exitCode, 1) << "descriptor " << fd << " reached the child";
    const pid_t pid = process::spawnDetached({"sh", "-c", "test ! -e " + path});
    EXPECT_EQ(process::wait(pid), 0);
    ::close(fd);
}

TEST(Process, TimeOutKillsTheChild) {
    auto start = std::chrono::steady_clock::now();
    auto r = process::run({"sleep", "10"}, {200ms, 1024});
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // A child that closes its streams but keeps running is stopped as well.
    auto quiet = process::run({"sh", "-c", "exec >&- 2>&-; sleep 10"}, {200ms, 1024});
    EXPECT_TRUE(quiet.timedOut);
}

TEST(Process, MissingProgramAndKillByPid) {
    EXPECT_FALSE(process::run({"/nonexistent/program"}).started);
    EXPECT_FALSE(process::run({}).started);
    pid_t pid = process::spawnDetached({"sleep", "10"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(process::kill(pid, SIGTERM));
    EXPECT_EQ(process::wait(pid), -1);  // ended by the signal
    EXPECT_FALSE(process::kill(0, SIGTERM));
}

TEST(Process, TimeOutAlsoEndsWhatTheChildStarted) {
    // The shell waits on a background sleep that holds the output pipe open.
    auto r = process::run({"sh", "-c", "sleep 30 & echo $!; wait"}, {300ms, 1024});
    EXPECT_TRUE(r.timedOut);
    pid_t grandchild = std::stoi(r.out);
    // The orphaned sleep is reaped by whoever adopts it, which may take a
    // while: a zombie has ended as well.
    const auto running = [grandchild] {
        const std::string text = test::procFile("/proc/" + std::to_string(grandchild) + "/stat");
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
    };
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running()) << "the background sleep outlived the time-out";
}

TEST(Process, OutputWatcherCanEndTheChildEarly) {
    process::Options options{5s, 1 << 20};
    std::string seen;
    options.onOutput = [&](std::string_view chunk) {
        seen.append(chunk);
        return seen.find("ready") == std::string::npos;
    };
    auto start = std::chrono::steady_clock::now();
    auto r = process::run({"sh", "-c", "echo starting; echo ready; exec sleep 30"}, options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "starting\nready\n");
}

TEST(Process, FindInPathTakesOnlyAbsoluteEntries) {
    char templ[] = "/tmp/velorin-path-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    std::string dir = templ;
    std::string tool = dir + "/tool";
    {
        std::ofstream out(tool);
        out << "#!/bin/sh\n";
    }
    ::chmod(tool.c_str(), 0755);
    std::string relative = std::filesystem::relative(dir, std::filesystem::current_path()).string();
    EXPECT_EQ(process::findInPath("tool", "." + std::string(":") + relative + "::" + dir), tool);
    EXPECT_EQ(process::findInPath("tool", ".:" + relative + ":"), "");
    EXPECT_EQ(process::findInPath("../tool", dir), "");
    ::chmod(tool.c_str(), 0644);  // not executable
    EXPECT_EQ(process::findInPath("tool", dir), "");
    std::filesystem::remove_all(dir);
}
