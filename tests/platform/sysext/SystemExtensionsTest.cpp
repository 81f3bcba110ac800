// SPDX-License-Identifier: GPL-3.0-or-later
// Activation runs the real camera extension program from its folder, keeps it
// running and stops it, with the state in a temporary data folder.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/cmio/ServingProvider.h"
#include "platform/log/Log.h"
#include "platform/sysext/SystemExtensions.h"
#include "RecordingDelegate.h"
#include "support/Eventually.h"
#include "BuildPaths.h"

namespace velorin::sysext {
namespace {

using namespace std::chrono_literals;

using test::eventually;

bool alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

class SystemExtensions : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velorin-sysext-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);  // the extension's sockets
        options.extensionFolder = VELORIN_EXTENSION_FOLDER;
        options.stateFile = base_ + "/data/Velorin/SystemExtensions.state";
        options.firstBackoff = 100ms;
        options.maxBackoff = 400ms;
    }
    void TearDown() override { std::filesystem::remove_all(base_); }

    void submit(Manager& m, RequestRef r) {
        r->delegate = delegate;
        m.submitRequest(r);
    }

    std::string base_;
    Manager::Options options;
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
    const std::string id = "VelorinXExtension";
};

TEST_F(SystemExtensions, ActivationStartsOneCopyRestartsItAndDeactivationStopsIt) {
    Manager manager(options);
    submit(manager, Request::activationRequest(id, nullptr));
    const pid_t first = manager.pidOf(id);
    ASSERT_TRUE(alive(first));
    EXPECT_EQ(delegate->all(), std::vector<std::string>{"activated " + id});
    EXPECT_EQ(getsid(first), first);  // detached: a session of its own

    submit(manager, Request::activationRequest(id, nullptr));
    EXPECT_EQ(manager.pidOf(id), first);  // no second copy

    // Each death restarts it, later each time while it keeps dying.
    kill(first, SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    pid_t second = 0;
    ASSERT_TRUE(eventually([&] { return (second = manager.pidOf(id)) != 0 && second != first; }));
    const auto firstGap = std::chrono::steady_clock::now() - killed;
    EXPECT_GE(firstGap, 90ms);
    kill(second, SIGKILL);
    const auto killedAgain = std::chrono::steady_clock::now();
    pid_t third = 0;
    ASSERT_TRUE(eventually([&] { return (third = manager.pidOf(id)) != 0 && third != second; }));
    EXPECT_GE(std::chrono::steady_clock::now() - killedAgain, 190ms);
    ASSERT_TRUE(alive(third));

    submit(manager, Request::deactivationRequest(id, nullptr));
    ASSERT_TRUE(eventually([&] { return manager.pidOf(id) == 0; }));
    EXPECT_TRUE(eventually([&] { return !alive(third); }));
    EXPECT_FALSE(manager.isActivated(id));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(manager.pidOf(id), 0);  // no restart after a stop
    EXPECT_EQ(delegate->all().back(), "deactivated " + id);
}

TEST_F(SystemExtensions, LaunchStartsWhatTheStoredStateActivated) {
    {
        Manager manager(options);
        submit(manager, Request::activationRequest(id, nullptr));
        const pid_t pid = manager.pidOf(id);
        ASSERT_TRUE(alive(pid));
        kill(pid, SIGTERM);  // the application ends; its extension with it
        waitpid(pid, nullptr, 0);
    }
    Manager relaunched(options);
    EXPECT_EQ(relaunched.pidOf(id), 0);
    relaunched.startActivatedExtensions();
    const pid_t pid = relaunched.pidOf(id);
    EXPECT_TRUE(alive(pid));
    submit(relaunched, Request::deactivationRequest(id, nullptr));
    ASSERT_TRUE(eventually([&] { return relaunched.pidOf(id) == 0; }));

    Manager afterDeactivation(options);
    afterDeactivation.startActivatedExtensions();
    EXPECT_EQ(afterDeactivation.pidOf(id), 0);
}

// The application died and left its extension serving: the next launch uses
// that copy (a second one could not take the camera's name and would end at
// once, again and again), sees its end though another process reaps it, and
// starts it again once.
TEST_F(SystemExtensions, ALaunchTakesOverTheCopyAnEarlierRunLeftServing) {
    pid_t left = 0;
    {
        Manager earlier(options);
        submit(earlier, Request::activationRequest(id, nullptr));
        left = earlier.pidOf(id);
        ASSERT_TRUE(eventually([&] { return cmio::servingProvider(id) == left; }));
    }
    log::Capture capture;
    Manager relaunched(options);
    relaunched.startActivatedExtensions();
    EXPECT_EQ(relaunched.pidOf(id), left);
    EXPECT_EQ(capture.countContaining("started system extension"), 0u);
    std::this_thread::sleep_for(300ms);  // beyond the back-off: nothing else was started
    EXPECT_EQ(relaunched.pidOf(id), left);
    EXPECT_TRUE(alive(left));

    kill(left, SIGKILL);
    waitpid(left, nullptr, 0);  // the test, not the manager, is its parent
    pid_t next = 0;
    ASSERT_TRUE(eventually([&] { return (next = relaunched.pidOf(id)) != 0 && next != left; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(relaunched.pidOf(id), next);
    EXPECT_EQ(capture.countContaining("started system extension"), 1u);

    // Taken over or started, a deactivation stops it.
    submit(relaunched, Request::deactivationRequest(id, nullptr));
    ASSERT_TRUE(eventually([&] { return relaunched.pidOf(id) == 0; }));
    EXPECT_TRUE(eventually([&] { return !alive(next); }));
}

// Only the extension's own program is taken over: another process named as
// the server is never signalled, and the program is started as usual.
TEST_F(SystemExtensions, AServerThatIsNotTheExtensionProgramIsLeftAlone) {
    const pid_t stranger = fork();
    if (stranger == 0) {
        pause();
        _exit(0);
    }
    options.findServing = [stranger](const std::string&) { return stranger; };
    {
        Manager manager(options);
        submit(manager, Request::activationRequest(id, nullptr));
        const pid_t started = manager.pidOf(id);
        EXPECT_NE(started, stranger);
        EXPECT_TRUE(alive(started));
        submit(manager, Request::deactivationRequest(id, nullptr));
        ASSERT_TRUE(eventually([&] { return manager.pidOf(id) == 0; }));
    }
    EXPECT_TRUE(alive(stranger));
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
}

TEST_F(SystemExtensions, OnlyProgramsInTheExtensionFolderRun) {
    Manager manager(options);
    for (const char* bad : {"../VelorinXExtension", "/bin/sh", "", ".hidden", "NoSuchExtension"})
        submit(manager, Request::activationRequest(bad, nullptr));
    const auto events = delegate->all();
    ASSERT_EQ(events.size(), 5u);
    for (const auto& e : events) EXPECT_EQ(e.rfind("failed: ", 0), 0u) << e;
    EXPECT_FALSE(std::filesystem::exists(options.stateFile));
    // Deactivating what never ran simply completes.
    submit(manager, Request::deactivationRequest(id, nullptr));
    EXPECT_EQ(delegate->all().back(), "deactivated " + id);
}

}  // namespace
}  // namespace velorin::sysext
