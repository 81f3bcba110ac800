// SPDX-License-Identifier: GPL-3.0-or-later
// The adb server of a run: with a fake adb that records its commands and a
// stand-in for what answers on adb's port, restarted at start whatever ran
// before, started again when the first start leaves none, and ended at quit
// when this run started it (not when it took a daemon's place); with the real
// adb, a server in the foreground and adb's own daemon are told apart.
#include "sources/usb/AdbServer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <any>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/notify/NotificationCenter.h"
#include "platform/process/Process.h"
#include "sources/usb/KRCommandManager.h"
#include "tests/sources/usb/FakeAdb.h"
#include "tests/sources/usb/HeldPort.h"
#include "tests/support/TempHome.h"

using namespace velorin;
using namespace velorin::testing;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using Found = AdbServer::Found;

namespace {

class AdbServerTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("ANDROID_ADB_SERVER_PORT"); }
};

std::size_t countOf(const std::vector<Args>& calls, const std::string& command) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), Args{command}));
}

}  // namespace

TEST_F(AdbServerTest, TheStartLeavesAServerAnsweringAndQuitEndsTheOneThisRunStarted) {
    // The port's state as the fake adb's commands leave it: `before` until the
    // first kill; then nothing until the `working`-th start, a server after it.
    struct Case {
        const char* what;
        Found before;
        int working;  // 0: no start works
        std::vector<Args> atStart;
        bool startedHere;
    };
    const Args kill{"kill-server"}, start{"start-server"};
    for (const Case& c : {
             Case{"none ran before", Found::none, 1, {kill, start}, true},
             Case{"a daemon ran before", Found::daemon, 1, {kill, start}, false},
             Case{"one ran in the foreground", Found::other, 1, {kill, start}, true},
             Case{"the first start left none", Found::other, 2, {kill, start, start}, true},
             Case{"no start works", Found::none, 0, {kill, start, start, start}, false},
         }) {
        SCOPED_TRACE(c.what);
        FakeAdb adb("[ \"$1\" = start-server ] && echo '* failed to start daemon' >&2 && echo \"error: cannot "
                    "connect to daemon\" >&2; exit 0");
        KRCommandManager commands;
        commands.setAdbPath(adb.path);
        auto probe = [&] {
            const auto calls = adb.calls();
            if (countOf(calls, "kill-server") == 0) return c.before;
            const std::size_t starts = countOf(calls, "start-server");
            return c.working > 0 && starts >= static_cast<std::size_t>(c.working) ? Found::daemon : Found::none;
        };
        std::vector<std::string> notices;
        auto observer = notify::NotificationCenter::defaultCenter().addObserver(
            AdbServer::kNoServerNotification, nullptr,
            [&](const notify::Notification& n) { notices.push_back(std::any_cast<std::string>(n.object)); });
        AdbServer adbServer(commands, probe, {.portFreeWait = 200ms, .retryPause = 10ms, .starts = 3});
        EXPECT_FALSE(adbServer.startedHere()) << "before the restart";
        adbServer.restart();
        notify::NotificationCenter::defaultCenter().removeObserver(observer);
        EXPECT_EQ(adb.calls(), c.atStart);
        EXPECT_EQ(adbServer.startedHere(), c.startedHere);
        EXPECT_EQ(adbServer.checkAgain(), c.working == 0) << "a failure holds while none answers";
        if (c.working == 0) {
            ASSERT_TRUE(adbServer.failure());
            EXPECT_NE(adbServer.failure()->find("(adb said: error: cannot connect to daemon)"), std::string::npos)
                << *adbServer.failure();
            EXPECT_EQ(notices, std::vector<std::string>{*adbServer.failure()});
        } else {
            EXPECT_FALSE(adbServer.failure());
            EXPECT_TRUE(notices.empty());
        }
        adbServer.endIfStarted();
        adbServer.endIfStarted();  // once
        auto atQuit = c.atStart;
        if (c.startedHere) atQuit.push_back(kill);
        EXPECT_EQ(adb.calls(), atQuit);
    }
}

TEST_F(AdbServerTest, ThePortIsAdbsOwnAndNoAdbStartsNothing) {
    for (const auto& [text, port] : std::vector<std::pair<const char*, uint16_t>>{
             {"6037", 6037}, {"", 5037}, {"0", 5037}, {"65536", 5037}, {"50x", 5037}}) {
        setenv("ANDROID_ADB_SERVER_PORT", text, 1);
        EXPECT_EQ(AdbServer::port(), port) << text;
    }
    unsetenv("ANDROID_ADB_SERVER_PORT");
    EXPECT_EQ(AdbServer::port(), 5037);

    HeldPort nothing(false);
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(nothing.port()).c_str(), 1);
    EXPECT_EQ(AdbServer::find(), Found::none);
    FakeAdb adb;
    KRCommandManager commands;
    commands.setAdbPath(adb.dir + "/missing-adb");
    AdbServer adbServer(commands);
    adbServer.restart();
    EXPECT_FALSE(adbServer.startedHere());
    adbServer.endIfStarted();
    EXPECT_TRUE(adb.calls().empty());

    // A socket of this test's listening there is no daemon of adb's.
    HeldPort listening(true);
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(listening.port()).c_str(), 1);
    EXPECT_EQ(AdbServer::find(), Found::other);
}

// A start that left no server answering: its failure holds while nothing
// answers on adb's port, and ends, said once, when something does; the
// server that answers then is not this run's to end at quit.
TEST_F(AdbServerTest, TheFailureOfAStartThatLeftNoServerEndsWhenOneAnswers) {
    HeldPort held(false);
    ASSERT_NE(held.port(), 0);
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(held.port()).c_str(), 1);
    FakeAdb adb;  // starts no server
    KRCommandManager commands;
    commands.setAdbPath(adb.path);
    int answered = 0;
    auto observer = notify::NotificationCenter::defaultCenter().addObserver(
        AdbServer::kServerNotification, nullptr, [&](const notify::Notification&) { ++answered; });
    AdbServer adbServer(commands, {}, {.portFreeWait = 100ms, .retryPause = 10ms, .starts = 2});
    adbServer.restart();
    ASSERT_TRUE(adbServer.failure());
    EXPECT_TRUE(adbServer.checkAgain());
    EXPECT_TRUE(adbServer.failure());
    EXPECT_EQ(answered, 0);

    ASSERT_TRUE(held.listen());
    EXPECT_FALSE(adbServer.checkAgain());
    EXPECT_FALSE(adbServer.failure());
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(adbServer.checkAgain());
    EXPECT_EQ(answered, 1) << "said once";
    notify::NotificationCenter::defaultCenter().removeObserver(observer);
    const auto atStart = adb.calls();
    adbServer.endIfStarted();
    EXPECT_EQ(adb.calls(), atStart) << "no kill-server at quit";
}

// The real adb on a port of the test's: a server run in the foreground is
// no daemon; "start-server" starts one, which the kill ends.
TEST_F(AdbServerTest, TheRealAdbsForegroundServerAndDaemonAreToldApart) {
    const std::string adb = process::findInPath("adb");
    if (adb.empty()) GTEST_SKIP() << "adb is not installed";
    test::TempHome home;  // adb keeps its key there
    uint16_t port = 0;
    {
        HeldPort free(false);
        port = free.port();
    }
    ASSERT_NE(port, 0);
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(port).c_str(), 1);
    auto waitFor = [](Found wanted) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (AdbServer::find() != wanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return AdbServer::find();
    };

    // Whatever the test's outcome, no server of it is left.
    struct Ending {
        std::string adb;
        pid_t foreground = -1;
        ~Ending() {
            process::run({adb, "kill-server"}, {10s});
            if (foreground > 0 && ::kill(foreground, SIGKILL) == 0) ::waitpid(foreground, nullptr, 0);
        }
    } ending{adb};
    const pid_t foreground = process::spawnDetached({adb, "-L", "tcp:" + std::to_string(port), "nodaemon", "server"});
    ASSERT_GT(foreground, 0);
    ending.foreground = foreground;
    EXPECT_EQ(waitFor(Found::other), Found::other);
    EXPECT_TRUE(process::run({adb, "kill-server"}, {10s}).succeeded());
    EXPECT_EQ(process::wait(foreground), 0) << "the kill ends it";
    ending.foreground = -1;
    EXPECT_EQ(AdbServer::find(), Found::none);

    EXPECT_TRUE(process::run({adb, "start-server"}, {10s}).succeeded());
    EXPECT_EQ(waitFor(Found::daemon), Found::daemon);
    EXPECT_TRUE(process::run({adb, "kill-server"}, {10s}).succeeded());
    EXPECT_EQ(waitFor(Found::none), Found::none);
}
