// SPDX-License-Identifier: GPL-3.0-or-later
// Setting up the "Velorin IO" v4l2loopback node on activation, against a
// temporary folder standing in for /dev, /sys, /etc and /lib/modules, with a
// fake administrator runner that runs the helper's work there.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/privileged/Privileged.h"
#include "platform/process/Process.h"
#include "platform/sysext/LoopbackModule.h"
#include "platform/sysext/SystemExtensions.h"
#include "support/Eventually.h"
#include "support/FakeLoopbackMachine.h"
#include "RecordingDelegate.h"
#include "BuildPaths.h"

namespace velorin::sysext {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eventually;
using test::FakeAdministrator;
using test::findFakeNode;
using test::readFile;
using test::writeFile;

// Each test builds a throwaway machine under a fresh /tmp folder, points a Manager at it through
// options_, and checks what the delegate hears, how many administrator prompts were raised and
// which files were left. Activations go through activate() and later launches through atLaunch();
// both answer into the same Recorder, so expected event counts add up across the managers of one
// test. The privileged runner is set outside the manager, so SetUp installs the fake and TearDown
// must take it out again. The last two tests use no fixture and exercise the helper itself, first
// as a function and then as the built program.
class LoopbackSetup : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/velorin-loopback-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        root_ = base_ + "/root";
        fs::create_directories(root_ + "/dev");
        writeFile(root_ + "/dev/video0", "a real camera");  // taken: the new node gets 1
        test::installFakeModule(root_);
        // A stand-in extension program and helper: the runner never runs the helper file.
        writeFile(base_ + "/bin/VelorinXExtension", "#!/bin/sh\nexec sleep 60\n");
        writeFile(base_ + "/bin/velorin-loopback-setup", "#!/bin/sh\nexit 99\n");
        fs::permissions(base_ + "/bin/VelorinXExtension", fs::perms::owner_all);
        fs::permissions(base_ + "/bin/velorin-loopback-setup", fs::perms::owner_all);
        options_.extensionFolder = base_ + "/bin";
        options_.stateFile = base_ + "/data/SystemExtensions.state";
        options_.loopback.cardName = kLoopbackCardName;
        options_.loopback.root = root_;
        // The lambda holds its own copy of the path, so it does not depend on the fixture's
        // member.
        options_.loopback.findNode = [root = root_] { return findFakeNode(root); };
        options_.loopback.nodeWait = 5s;
        runner_->root = root_;
        privileged::setRunner(runner_);
    }
    void TearDown() override {
        privileged::setRunner(nullptr);
        // The managers were locals of the test bodies and are gone by now, while the programs they
        // started may still run. waitpid blocks until the killed program is collected, so no
        // zombie stays behind.
        for (pid_t pid : started_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(base_);
    }

    // Activates with a manager made for this launch and keeps its program to end later.
    void activate(Manager& manager) {
        // The delegate must be set before the request is submitted, because an answer can arrive
        // before submitRequest returns.
        auto request = Request::activationRequest(id_, nullptr);
        request->delegate = delegate_;
        manager.submitRequest(request);
        // pidOf gives 0 when nothing runs under the id. Storing that 0 would make TearDown call
        // kill(0, SIGKILL), which signals the whole process group, the test included.
        if (const pid_t pid = manager.pidOf(id_)) started_.push_back(pid);
    }
    // Records no pid, so a program started for this launch has to be recorded by the test itself.
    // After a refusal, askedByUser decides what happens: false stays silent, true raises the
    // prompt again.
    void atLaunch(Manager& manager, bool askedByUser) {
        auto request = Request::activationRequest(id_, nullptr);
        request->delegate = delegate_;
        manager.setUpLoopbackNode(request, askedByUser);
    }
    // Counts all answers since the last clear(), not just new ones. The 10 s limit is longer than
    // the 5 s nodeWait, so an answer that comes only when that wait runs out is still seen.
    bool answered(std::size_t count) {
        return eventually([&] { return delegate_->all().size() >= count; }, 10s);
    }

    std::string base_, root_;
    const std::string id_ = "VelorinXExtension";
    Manager::Options options_;
    std::shared_ptr<Recorder> delegate_ = std::make_shared<Recorder>();
    std::shared_ptr<FakeAdministrator> runner_ = std::make_shared<FakeAdministrator>();
    std::vector<pid_t> started_;
};

TEST_F(LoopbackSetup, MissingNodeAsksOnceRunsTheHelperAndFinishesWhenTheNodeAppears) {
    Manager manager(options_);
    activate(manager);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(delegate_->all(), (std::vector<std::string>{"approval", "activated " + id_}));
    ASSERT_EQ(runner_->prompts(), 1u);
    // The helper gets its own path and nothing else, which is the only command line it accepts.
    EXPECT_EQ(runner_->commands[0], std::vector<std::string>{base_ + "/bin/velorin-loopback-setup"});
    // video0 is taken, so the load asks for number 1 and the node found below is /dev/video1. The
    // quotes around the card name are part of the argument.
    EXPECT_EQ(runner_->modprobeArguments,
              (std::vector<std::string>{"v4l2loopback", "video_nr=1", "exclusive_caps=1", "card_label=\"Velorin IO\""}));
    EXPECT_EQ(findFakeNode(root_), root_ + "/dev/video1");
    // These two files make the setup last: modprobe reads the options at any later load, and the
    // modules-load.d entry loads the module at boot. The chosen video_nr is not among the stored
    // options.
    EXPECT_EQ(readFile(root_ + "/etc/modprobe.d/velorin.conf"),
              "options v4l2loopback exclusive_caps=1 card_label=\"Velorin IO\"\n");
    EXPECT_EQ(readFile(root_ + "/etc/modules-load.d/velorin.conf"), "v4l2loopback\n");
}

TEST_F(LoopbackSetup, PresentNodeFinishesWithoutAPrompt) {
    writeFile(root_ + "/dev/video4", kLoopbackCardName);
    Manager manager(options_);
    activate(manager);
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(delegate_->all(), std::vector<std::string>{"activated " + id_});
    EXPECT_EQ(runner_->prompts(), 0u);
}

TEST_F(LoopbackSetup, RefusedPromptFailsAndIsAskedAgainOnlyWhenThePersonSwitchesOn) {
    runner_->answer = kPromptDismissed;
    {
        // This manager ends with the block, so the next one must learn of the refusal from what
        // was stored, not from memory.
        Manager manager(options_);
        activate(manager);
        ASSERT_TRUE(answered(2));
        ASSERT_EQ(delegate_->all().size(), 2u);
        EXPECT_EQ(delegate_->all()[0], "approval");
        EXPECT_EQ(delegate_->lastFailure(), Request::Failure::approvalRefused);
    }
    // The next launch: no prompt, nothing told.
    Manager relaunched(options_);
    relaunched.startActivatedExtensions();
    if (const pid_t pid = relaunched.pidOf(id_)) started_.push_back(pid);
    atLaunch(relaunched, false);
    EXPECT_EQ(runner_->prompts(), 1u);
    EXPECT_EQ(delegate_->all().size(), 2u);
    // Switched on again: asked once more, and this time approved.
    runner_->answer = std::nullopt;
    atLaunch(relaunched, true);
    // Two answers came from the first launch; the new approval and the finish make four.
    ASSERT_TRUE(answered(4));
    EXPECT_EQ(delegate_->all().back(), "activated " + id_);
    EXPECT_EQ(runner_->prompts(), 2u);
    // Approved once: a later launch has its node and asks nothing.
    atLaunch(relaunched, false);
    // With the node present there is no approval step, so a single finish takes the count from 4
    // to 5.
    ASSERT_TRUE(answered(5));
    EXPECT_EQ(runner_->prompts(), 2u);
}

TEST_F(LoopbackSetup, ModuleMissingOrLoadedUnderAnotherNameFailWithTheirReason) {
    struct Case {
        const char* name;
        // Runs after installFakeModule() has rebuilt the folder, so it can take away or add to
        // what that put there.
        std::function<void(const std::string& root)> machine;
        Request::Failure failure;
        std::size_t prompts;  // the first activation's
    };
    // Without a module the failure comes before any prompt, hence 0. With the module already
    // loaded the administrator is asked once and the failure follows without a load, hence 1.
    const std::vector<Case> cases{
        {"module missing", [](const std::string& root) { fs::remove_all(root + "/lib/modules"); },
         Request::Failure::moduleMissing, 0},
        {"loaded for another program",
         [](const std::string& root) {
             fs::create_directories(root + "/sys/module/v4l2loopback");
             writeFile(root + "/dev/video2", "OBS Virtual Camera");
         },
         Request::Failure::loadedUnderAnotherName, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root_ is rebuilt. The state file and the programs lie beside it under base_ and
        // carry over from the first case to the second.
        fs::remove_all(root_);
        fs::create_directories(root_ + "/dev");
        test::installFakeModule(root_);
        c.machine(root_);
        delegate_->clear();
        runner_->commands.clear();
        runner_->modprobeArguments.clear();
        Manager manager(options_);
        activate(manager);
        // Waits for the kind of the last event and not for a count, because the cases differ: the
        // first fails at once, the second reports the approval before it fails.
        ASSERT_TRUE(eventually([&] {
            const auto events = delegate_->all();
            return !events.empty() && events.back().rfind("failed", 0) == 0;
        }, 10s));
        EXPECT_EQ(delegate_->lastFailure(), c.failure);
        EXPECT_EQ(runner_->prompts(), c.prompts);
        EXPECT_TRUE(runner_->modprobeArguments.empty());  // never loaded, never unloaded
        // Where the other program's node exists its content must be untouched; where there is
        // none, reading it gives an empty string.
        EXPECT_EQ(readFile(root_ + "/dev/video2"), fs::exists(root_ + "/dev/video2") ? "OBS Virtual Camera" : "");
        // Once the files are written, asking again needs no administrator.
        atLaunch(manager, true);
        // One failure from each of the two attempts makes 2; a case that prompted also has the
        // approval of its first attempt, which makes 3.
        ASSERT_TRUE(eventually([&] { return delegate_->all().size() >= 2 + (c.prompts ? 1 : 0); }, 10s));
        EXPECT_EQ(delegate_->lastFailure(), c.failure);
        EXPECT_EQ(runner_->prompts(), c.prompts);
    }
}

TEST(LoopbackHelper, RefusesAnythingOnItsCommandLineAndRunsOnlyAsAdministrator) {
    char pattern[] = "/tmp/velorin-loopback-helper-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    bool loaded = false;
    // The assignment inside the return both notes that a load was tried and reports success to the
    // helper.
    HelperMachine machine{root, true, [&](const std::vector<std::string>&) { return loaded = true; }};
    // The machine claims administrator rights here, so the usage answer can come only from the
    // arguments. An empty argument counts as one, and a list without even the program name is
    // refused too.
    const std::vector<std::vector<std::string>> refused{
        {"velorin-loopback-setup", "--root=/tmp"},
        {"velorin-loopback-setup", ""},
        {"velorin-loopback-setup", "card_label=Other", "exclusive_caps=0"},
        {},
    };
    for (const auto& arguments : refused) EXPECT_EQ(runLoopbackHelper(arguments, machine), HelperExit::usage);
    machine.administrator = false;
    EXPECT_EQ(runLoopbackHelper({"velorin-loopback-setup"}, machine), HelperExit::notAdministrator);
    EXPECT_FALSE(loaded);
    // Not one of the calls above may have written a file, so the folder still has no etc.
    EXPECT_FALSE(fs::exists(root + "/etc"));
    fs::remove_all(root);

    // The installed program itself, run by a user.
    EXPECT_EQ(process::run({VELORIN_LOOPBACK_HELPER, "--help"}).exitCode, static_cast<int>(HelperExit::usage));
    // Run as root, the bare program would go on to do its work on the real machine, so this check
    // is left to ordinary users.
    if (geteuid() != 0) {
        EXPECT_EQ(process::run({VELORIN_LOOPBACK_HELPER}).exitCode, static_cast<int>(HelperExit::notAdministrator));
    }
}

// Loads the real module: only on a machine set up for it, run as root with
// VELORIN_REAL_LOOPBACK=1.
TEST(LoopbackHelper, RealModuleLoadMakesTheNode) {
    const char* wanted = std::getenv("VELORIN_REAL_LOOPBACK");
    // The null test must come first, as a std::string cannot be built from a null pointer. A
    // module that is already loaded also skips the test, since a node found then would not prove
    // that the helper made it.
    if (!wanted || std::string(wanted) != "1" || geteuid() != 0 || !loopbackModuleInstalled("/") ||
        loopbackModuleLoaded("/"))
        GTEST_SKIP() << "loading v4l2loopback needs the administrator, a module for the running kernel and "
                        "VELORIN_REAL_LOOPBACK=1; the test machines have none of these";
    ASSERT_EQ(process::run({VELORIN_LOOPBACK_HELPER}, process::Options(std::chrono::seconds(60))).exitCode, 0);
    EXPECT_TRUE(eventually([] { return findLoopbackNode(kLoopbackCardName).has_value(); }, 10s));
}

}  // namespace
}  // namespace velorin::sysext
