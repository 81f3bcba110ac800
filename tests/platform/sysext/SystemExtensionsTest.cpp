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
