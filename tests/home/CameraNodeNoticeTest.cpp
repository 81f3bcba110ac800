// SPDX-License-Identifier: GPL-3.0-or-later
// The link's answers when the camera's v4l2loopback node cannot be set up:
// a notice for the person, and the output switched off after a refused
// administrator prompt. The machine is a temporary folder, the administrator
// a fake runner that answers as pkexec or the helper would.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "core/AppFolders.h"
#include "core/ConfigDb.h"
#include "core/NotificationDefines.h"
#include "core/SettingManager.h"
#include "home/CameraExtensionLink.h"
#include "home/CameraExtensionOutput.h"
#include "platform/bundle/Bundle.h"
#include "platform/cmio/Hardware.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/privileged/Privileged.h"
#include "platform/sysext/LoopbackModule.h"
#include "support/Eventually.h"
#include "support/SmallDisk.h"
#include "tests/home/HomeFixture.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct AnsweringAdministrator : privileged::CommandRunner {
    int answer = 0;
    int prompts = 0;
    privileged::Result run(const std::vector<std::string>&, bool) override {
        ++prompts;
        return {false, answer, "refused"};
    }
};

void writeExecutable(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

TEST(CameraNodeNotice, EachReasonBecomesItsNoticeAndOneThatAsksForASwitchSwitchesTheOutputOff) {
    struct Case {
        const char* name;
        bool moduleInstalled;
        int answer;  // the administrator runner's exit status
        const char* noticeHas;
        bool outputOff;
        int prompts;
    };
    const std::vector<Case> cases{
        {"prompt refused", true, sysext::kPromptDismissed, "administrator prompt was refused", true, 1},
        {"prompt not authorised", true, sysext::kNotAuthorized, "administrator prompt was refused", true, 1},
        {"module missing", false, 0, "v4l2loopback-dkms", true, 0},
        {"loaded for another camera", true, static_cast<int>(sysext::HelperExit::loadedUnderAnotherName),
         "Restart the module or the computer", false, 1},
    };
    dispatch::setMainThread();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char pattern[] = "/tmp/velorin-node-notice-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string base = pattern;
        writeExecutable(base + "/bin/" + CameraExtensionLink::kExtensionIdentifier, "#!/bin/sh\nexec sleep 60\n");
        writeExecutable(base + "/bin/" + sysext::kLoopbackHelperName, "#!/bin/sh\nexit 99\n");
        fs::create_directories(base + "/root/dev");
        if (c.moduleInstalled) {
            utsname name{};
            uname(&name);
            const std::string dep = base + "/root/lib/modules/" + name.release + "/modules.dep";
            fs::create_directories(fs::path(dep).parent_path());
            std::ofstream(dep) << "updates/dkms/v4l2loopback.ko.xz:\n";
        }
        auto runner = std::make_shared<AnsweringAdministrator>();
        runner->answer = c.answer;
        privileged::setRunner(runner);

        sysext::Manager::Options options;
        options.extensionFolder = base + "/bin";
        options.stateFile = base + "/data/SystemExtensions.state";
        options.loopback.cardName = sysext::kLoopbackCardName;
        options.loopback.root = base + "/root";
        options.loopback.findNode = [] { return std::optional<std::string>(); };
        sysext::Manager manager(options);
        auto hardware = cmio::Hardware::create();
        auto link = CameraExtensionLink::create(
            {.manager = &manager, .hardware = hardware.get(), .extensionFolder = base + "/bin"});
        bool outputOn = true;
        link->setSwitchedOff([&] { outputOn = false; });
        std::vector<std::string> notices;
        auto token = notify::NotificationCenter::defaultCenter().addObserver(
            NotificationDefines::cameraOutputNotice, nullptr, [&](const notify::Notification& n) {
                if (const auto* text = std::any_cast<std::string>(&n.object)) notices.push_back(*text);
            });

        link->activateCameraExtension();
        EXPECT_TRUE(test::eventually([&] {
            dispatch::drainMainQueue();
            return !notices.empty();
        }, 10s));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find(c.noticeHas), std::string::npos) << notices[0];
        EXPECT_EQ(outputOn, !c.outputOff);
        EXPECT_EQ(runner->prompts, c.prompts);

        notify::NotificationCenter::defaultCenter().removeObserver(token);
        privileged::setRunner(nullptr);
        if (const pid_t pid = manager.pidOf(CameraExtensionLink::kExtensionIdentifier)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        link.reset();
        fs::remove_all(base);
    }
}

// The controller: switching the output on with no node and no camera asks
// the administrator once; a refusal switches the published output off again.
class HomeCameraNodeTest : public testing::HomeFixture {
protected:
    void configure(HomeViewModel::Services& services) override {
        char pattern[] = "/tmp/velorin-home-node-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        writeExecutable(base_ + "/bin/" + CameraExtensionLink::kExtensionIdentifier, "#!/bin/sh\nexec sleep 60\n");
        writeExecutable(base_ + "/bin/" + sysext::kLoopbackHelperName, "#!/bin/sh\nexit 99\n");
        fs::create_directories(base_ + "/root/dev");
        if (moduleInstalled_) {
            utsname name{};
            uname(&name);
            const std::string dep = base_ + "/root/lib/modules/" + name.release + "/modules.dep";
            fs::create_directories(fs::path(dep).parent_path());
            std::ofstream(dep) << "updates/dkms/v4l2loopback.ko.xz:\n";
        }
        runner_->answer = sysext::kPromptDismissed;
        privileged::setRunner(runner_);
        sysext::Manager::Options options;
        options.extensionFolder = base_ + "/bin";
        options.stateFile = stateFile_.empty() ? base_ + "/data/SystemExtensions.state" : stateFile_;
        options.loopback.cardName = nodeNeeded_ ? sysext::kLoopbackCardName : "";
        options.loopback.root = base_ + "/root";
        options.loopback.findNode = [] { return std::optional<std::string>(); };
        extensions_ = std::make_unique<sysext::Manager>(options);
        hardware_ = cmio::Hardware::create();
        services.cameraExtension = CameraExtensionLink::Options{
            .manager = extensions_.get(), .hardware = hardware_.get(), .extensionFolder = base_ + "/bin"};
    }
    void TearDown() override {
        if (const pid_t pid = extensions_ ? extensions_->pidOf(CameraExtensionLink::kExtensionIdentifier) : 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        HomeFixture::TearDown();
        privileged::setRunner(nullptr);
        extensions_.reset();
        hardware_.reset();
        fs::remove_all(base_);
    }

    bool moduleInstalled_ = true;
    bool nodeNeeded_ = true;  // false: activations set up no node
    std::string stateFile_;   // empty: in the test's folder
    std::string base_;
    std::shared_ptr<AnsweringAdministrator> runner_ = std::make_shared<AnsweringAdministrator>();
    std::unique_ptr<sysext::Manager> extensions_;
    std::unique_ptr<cmio::Hardware> hardware_;
};

TEST_F(HomeCameraNodeTest, ARefusedPromptSwitchesThePublishedOutputOff) {
    startModel();
    model->setIsPushStreamToCameraExtension(true);
    EXPECT_TRUE(runUntil([&] { return !model->isPushStreamToCameraExtension(); }, 10s));
    EXPECT_EQ(runner_->prompts, 1);
    EXPECT_FALSE(model->cameraExtensionOutput()->isPushStreamToCameraExtension());
}

// A launch after a run that ended with the output on, on a machine without
// the module: the output comes back with no notice (the log still says why);
// the person switching it on again is told. A run that ended with the output
// off leaves it off and asks for nothing.
class HomeCameraNodeLaunchTest : public HomeCameraNodeTest {
protected:
    HomeCameraNodeLaunchTest() { moduleInstalled_ = false; }
    // What main() does at launch with the stored activation.
    void launchWith(const char* storedSwitch) {
        fs::create_directories(base_ + "/data");
        std::ofstream(base_ + "/data/SystemExtensions.state") << CameraExtensionLink::kExtensionIdentifier << "\n";
        extensions_->startActivatedExtensions();
        ConfigDb::shared().set(CameraExtensionOutput::kSwitchKey, storedSwitch);
        notices_ = notify::NotificationCenter::defaultCenter().addObserver(
            NotificationDefines::cameraOutputNotice, nullptr, [this](const notify::Notification&) { ++noticed_; });
        startModel();
    }
    void TearDown() override {
        if (notices_) notify::NotificationCenter::defaultCenter().removeObserver(notices_);
        HomeCameraNodeTest::TearDown();
    }
    notify::Token notices_;
    int noticed_ = 0;
};

TEST_F(HomeCameraNodeLaunchTest, AnOutputLeftOnComesBackWithoutANoticeAndTheSwitchTellsOnce) {
    log::Capture capture;
    launchWith("open");
    EXPECT_TRUE(model->isPushStreamToCameraExtension());
    EXPECT_TRUE(runUntil([&] { return capture.countContaining("v4l2loopback-dkms") >= 1; }, 5s));
    drain();
    EXPECT_EQ(noticed_, 0) << "a launch tells nobody";

    model->setIsPushStreamToCameraExtension(false);
    EXPECT_EQ(ConfigDb::shared().query(CameraExtensionOutput::kSwitchKey), "close");
    model->setIsPushStreamToCameraExtension(true);
    EXPECT_TRUE(runUntil([&] { return noticed_ == 1; }, 5s));
    EXPECT_EQ(runner_->prompts, 0);
    // The notice asks to switch the output on again: it is off.
    EXPECT_TRUE(runUntil([&] { return !model->isPushStreamToCameraExtension(); }, 5s));
    EXPECT_FALSE(model->cameraExtensionOutput()->holdsLayer());
    EXPECT_EQ(ConfigDb::shared().query(CameraExtensionOutput::kSwitchKey), "close");
}

TEST_F(HomeCameraNodeLaunchTest, AnOutputSwitchedOffStaysOffAndAsksForNothing) {
    log::Capture capture;
    launchWith("close");
    EXPECT_FALSE(model->isPushStreamToCameraExtension());
    EXPECT_FALSE(model->cameraExtensionOutput()->holdsLayer());
    dispatch::RunLoop::runFor(300ms);
    EXPECT_EQ(capture.countContaining("v4l2loopback"), 0u);
    EXPECT_EQ(noticed_, 0);
    EXPECT_EQ(ConfigDb::shared().query(CameraExtensionOutput::kSwitchKey), "close");
}

// The home folder's disk full (a small file system of the test's own,
// filled up, holding the settings and the activation state; the activation
// needs no node): a turn of the switch holds for this run and the controller
// says it could not be kept, with SQLite's words and then with the system's
// for the activation's state, which the next launch would not find. Once
// there is room, turning it again keeps both and the notice goes.
class HomeCameraExtensionOnAFullDisk : public HomeCameraNodeTest {
protected:
    void configure(HomeViewModel::Services& services) override {
        disk_ = std::make_unique<test::SmallDisk>(AppFolders::configFolder());
        if (!disk_->mounted()) GTEST_SKIP() << "no file system of the test's could be mounted (it needs root)";
        nodeNeeded_ = false;
        stateFile_ = disk_->folder() + "/SystemExtensions.state";
        HomeCameraNodeTest::configure(services);
    }
    bool activationStored() const {
        std::ifstream in(stateFile_);
        std::string line;
        return std::getline(in, line) && line == CameraExtensionLink::kExtensionIdentifier;
    }
    std::unique_ptr<test::SmallDisk> disk_;
};

TEST_F(HomeCameraExtensionOnAFullDisk, ATurnThatCannotBeKeptIsSaidAndTurningItAgainKeepsIt) {
    startModel();
    ASSERT_EQ(SettingManager::shareSettingManager().configDbPath().rfind(disk_->folder(), 0), 0u);
    EXPECT_EQ(model->cameraExtensionKeepNotice(), "");
    const char* key = CameraExtensionOutput::kSwitchKey;

    disk_->fill();
    model->setIsPushStreamToCameraExtension(true);
    EXPECT_EQ(model->cameraExtensionKeepNotice(),
              bundle::localizedFormat("setting_not_kept", {"database or disk is full"}));
    // The activation's state, told with its result, in the system's words.
    EXPECT_TRUE(runUntil([&] {
        return model->cameraExtensionKeepNotice() ==
               bundle::localizedFormat("setting_not_kept", {"No space left on device"});
    }, 10s)) << model->cameraExtensionKeepNotice();
    EXPECT_TRUE(model->isPushStreamToCameraExtension()) << "it holds for this run";
    EXPECT_NE(extensions_->pidOf(CameraExtensionLink::kExtensionIdentifier), 0);
    EXPECT_FALSE(ConfigDb::shared().query(key));
    EXPECT_FALSE(activationStored());

    disk_->free();
    model->setIsPushStreamToCameraExtension(false);
    EXPECT_EQ(ConfigDb::shared().query(key), "close");
    EXPECT_NE(model->cameraExtensionKeepNotice(), "") << "the activation is not kept yet";
    model->setIsPushStreamToCameraExtension(true);
    EXPECT_TRUE(runUntil([&] { return model->cameraExtensionKeepNotice().empty(); }, 10s))
        << model->cameraExtensionKeepNotice();
    EXPECT_EQ(ConfigDb::shared().query(key), "open");
    EXPECT_TRUE(activationStored());
}

}  // namespace
}  // namespace velorin
