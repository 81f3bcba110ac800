// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/virtualcam/VirtualCameraOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "VirtualCamFixtures.h"
#include "core/NotificationDefines.h"
#include "engine/composition/Layer.h"
#include "engine/virtualcam/OXDriveInstaller.h"
#include "platform/log/Log.h"
#include "platform/privileged/Privileged.h"
#include "support/TempHome.h"

namespace velorin {
namespace {

// Fails every command as a dismissed prompt does, or runs it as this user,
// from whichever thread.
class ScriptedRunner : public privileged::CommandRunner {
public:
    privileged::Result run(const std::vector<std::string>& argv, bool) override {
        {
            std::lock_guard lock(mutex);
            commands.push_back(argv);
            onMainThread = onMainThread || dispatch::isMainThread();
        }
        if (!succeed) return {false, 126, "Request dismissed"};
        return privileged::PkexecRunner().run(argv, false);
    }
    std::mutex mutex;
    std::vector<std::vector<std::string>> commands;
    bool succeed = false;
    bool onMainThread = false;
};

// The texts the person is shown about the camera outputs.
struct Notices {
    Notices()
        : token(notify::NotificationCenter::defaultCenter().addObserver(
              NotificationDefines::cameraOutputNotice, nullptr, [this](const notify::Notification& note) {
                  if (const auto* text = std::any_cast<std::string>(&note.object)) texts.push_back(*text);
              })) {}
    ~Notices() { notify::NotificationCenter::defaultCenter().removeObserver(token); }
    std::vector<std::string> texts;
    notify::Token token;
};

class VirtualCameraOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        OXDriveInstaller::setPluginFolder(home_.path() + "/plugins");
        privileged::setRunner(runner_);
        manager_ = std::make_shared<OXPushMeetingManager>();
        output_ = std::make_shared<VirtualCameraOutput>(
            manager_, layer_,
            VirtualCameraOutput::Hooks{[this] { ++analytics_; }, [this] { ++changes_; }});
        output_->addObservers();
    }
    void TearDown() override {
        output_->waitForInstaller();
        dispatch::drainMainQueue();
        privileged::setRunner(nullptr);
        OXDriveInstaller::setPluginFolder("");
    }
    void turn(bool on) {
        output_->setPushStreamToVirtualCam(on);
        output_->virtualCameraOutputChanged();
        output_->waitForInstaller();
        dispatch::drainMainQueue();
    }

    test::TempHome home_;
    test::TempRuntimeDir runtime_;
    log::Capture capture_;
    std::shared_ptr<ScriptedRunner> runner_ = std::make_shared<ScriptedRunner>();
    std::shared_ptr<Layer> layer_ = Layer::create();
    std::shared_ptr<OXPushMeetingManager> manager_;
    std::shared_ptr<VirtualCameraOutput> output_;
    int analytics_ = 0, changes_ = 0;
};

// An installation that fails leaves no plug-in that gives the element: the
// output is off again, nothing is composed for it, and the person is told
// why, with the folder.
TEST_F(VirtualCameraOutputTest, AFailedInstallTurnsTheOutputOffAgainAndSaysWhy) {
    Notices notices;
    turn(true);
    ASSERT_EQ(runner_->commands.size(), 1u);
    EXPECT_EQ(runner_->commands[0].front(), "rsync");
    EXPECT_FALSE(runner_->onMainThread);
    EXPECT_EQ(capture_.count("Install camera driver failed."), 1u);
    EXPECT_FALSE(output_->virtualDriverWell());
    EXPECT_FALSE(output_->isPushStreamToVirtualCam());
    EXPECT_EQ(layer_->referenceCount(), 0);
    EXPECT_EQ(analytics_, 0);
    EXPECT_EQ(changes_, 1);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_NE(notices.texts[0].find("The Camera Plug-in is off"), std::string::npos) << notices.texts[0];
    EXPECT_NE(notices.texts[0].find(OXDriveInstaller::pluginFolder()), std::string::npos) << notices.texts[0];
    EXPECT_NE(notices.texts[0].find("Request dismissed"), std::string::npos) << notices.texts[0];
}

// A whole copy installed: the output starts and feeds; off releases it and
// the plug-in stays usable.
TEST_F(VirtualCameraOutputTest, AWholeInstallStartsTheOutput) {
    Notices notices;
    runner_->succeed = true;
    turn(true);
    ASSERT_EQ(runner_->commands.size(), 1u);
    EXPECT_FALSE(OXDriveInstaller::bundleFault(OXDriveInstaller::installedPluginPath()));
    EXPECT_TRUE(output_->virtualDriverWell());
    EXPECT_TRUE(output_->isPushStreamToVirtualCam());
    EXPECT_EQ(layer_->referenceCount(), 1);
    EXPECT_EQ(analytics_, 1);
    EXPECT_TRUE(notices.texts.empty());

    turn(false);
    EXPECT_EQ(layer_->referenceCount(), 0);
    EXPECT_TRUE(output_->virtualDriverWell());
    EXPECT_EQ(capture_.count("QD sending stop message to 0 clients"), 1u);
    // Off right after on, before the installer finished: no reference is left behind.
    output_->setPushStreamToVirtualCam(true);
    output_->virtualCameraOutputChanged();
    output_->setPushStreamToVirtualCam(false);
    output_->virtualCameraOutputChanged();
    output_->waitForInstaller();
    dispatch::drainMainQueue();
    EXPECT_EQ(layer_->referenceCount(), 0);
    EXPECT_EQ(runner_->commands.size(), 1u) << "the copy is current: nothing more runs";
}

// Switched on, off and on again while the first installation ran: the first
// one's success takes the layer for the output, the second one fails (the
// copy broke in between). The failure releases what the first one took, and
// the installations are counted while they run.
TEST_F(VirtualCameraOutputTest, AFailedInstallReleasesWhatAnEarlierOneTook) {
    Notices notices;
    runner_->succeed = true;
    output_->setPushStreamToVirtualCam(true);
    output_->virtualCameraOutputChanged();
    EXPECT_TRUE(output_->installing());
    output_->waitForInstaller();  // installed; its outcome waits on the main queue
    output_->setPushStreamToVirtualCam(false);
    output_->virtualCameraOutputChanged();
    std::filesystem::remove(OXDriveInstaller::installedPluginPath() + "/" + OXDriveInstaller::kLibrary);
    runner_->succeed = false;
    output_->setPushStreamToVirtualCam(true);
    output_->virtualCameraOutputChanged();
    output_->waitForInstaller();
    EXPECT_TRUE(output_->installing()) << "two outcomes still to come";
    dispatch::drainMainQueue();
    EXPECT_FALSE(output_->installing());
    EXPECT_EQ(runner_->commands.size(), 2u);
    EXPECT_FALSE(output_->isPushStreamToVirtualCam());
    EXPECT_FALSE(output_->virtualDriverWell());
    EXPECT_EQ(layer_->referenceCount(), 0) << "the failed install left the layer started";
    EXPECT_EQ(notices.texts.size(), 1u);
}

TEST_F(VirtualCameraOutputTest, ClientEventsSwitchTheOutputOnlyWhenTheyChangeIt) {
    runner_->succeed = true;
    struct Step {
        std::any event;
        bool onAfter;
    };
    const Step steps[] = {{2, false}, {7, false}, {std::string("1"), false}, {1, true}, {1, true}, {2, false}};
    for (const Step& step : steps) {
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::virtualDriver, step.event);
        dispatch::drainMainQueue();
        output_->waitForInstaller();
        dispatch::drainMainQueue();
        EXPECT_EQ(output_->isPushStreamToVirtualCam(), step.onAfter);
    }
    EXPECT_EQ(changes_, 2 + 1);  // two switches, one finished installation
    EXPECT_EQ(layer_->referenceCount(), 0);
}

// A program that reads the output loaded an element of its own: a failed
// installation leaves its feed on.
TEST_F(VirtualCameraOutputTest, TheMergeStepFeedsOnlyAnOnWellOutput) {
    auto frame = media::PixelBuffer::create(64, 32, media::PixelFormat::BGRA);
    auto client = test::PluginClient::connect(VirtualCameraMessageId::connect);
    // The connect switches the output on; the installation (which fails) has
    // yet to finish.
    ASSERT_TRUE(test::mainQueueUntil([&] { return output_->isPushStreamToVirtualCam(); }));
    output_->mergeOutputWithBuffer(frame);
    output_->waitForInstaller();
    dispatch::drainMainQueue();
    ASSERT_TRUE(output_->virtualDriverWell());
    output_->mergeOutputWithBuffer(nullptr);
    output_->mergeOutputWithBuffer(frame);
    auto first = client.nextFrame();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 64);
    EXPECT_EQ(client.next(200).id, 0u);  // exactly one frame was sent
    layer_->stop();
}

// The removal runs off the main thread. One that fails is told and leaves
// the output as it was; one that succeeds turns the output off.
TEST_F(VirtualCameraOutputTest, TheRemovalRequestRunsTheUninstallOffTheMainThreadAndTurnsTheOutputOff) {
    runner_->succeed = true;
    turn(true);
    ASSERT_TRUE(output_->isPushStreamToVirtualCam());
    runner_->commands.clear();
    const int changesBefore = changes_;
    Notices notices;
    auto removal = [&](bool succeeds) {
        runner_->succeed = succeeds;
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::uninstallCamDriver);
        dispatch::drainMainQueue();
        output_->waitForInstaller();
        dispatch::drainMainQueue();
    };
    removal(false);
    ASSERT_EQ(runner_->commands.size(), 1u);
    EXPECT_EQ(runner_->commands[0],
              (std::vector<std::string>{"rm", "-rf", "--", OXDriveInstaller::installedPluginPath()}));
    EXPECT_FALSE(runner_->onMainThread);
    EXPECT_EQ(capture_.count("Uninstall virtualcamer error:Request dismissed"), 1u);
    ASSERT_EQ(notices.texts.size(), 1u);
    EXPECT_NE(notices.texts[0].find("could not be removed from " + OXDriveInstaller::pluginFolder()),
              std::string::npos)
        << notices.texts[0];
    EXPECT_TRUE(output_->isPushStreamToVirtualCam());
    EXPECT_TRUE(output_->virtualDriverWell());
    EXPECT_EQ(layer_->referenceCount(), 1);

    removal(true);
    EXPECT_FALSE(OXDriveInstaller::canUninstallCamera());
    EXPECT_FALSE(output_->isPushStreamToVirtualCam());
    EXPECT_FALSE(output_->virtualDriverWell());
    EXPECT_EQ(layer_->referenceCount(), 0);
    EXPECT_EQ(changes_, changesBefore + 1);
    EXPECT_EQ(notices.texts.size(), 1u);
}

// Once the stream runs, 300 composed frames to a client allocate no frame
// memory: the conversions and the frames sent come from pools.
class SteadyStream : public VirtualCameraOutputTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SteadyStream, AllocatesNoFrameMemory) {
    const bool surfaces = GetParam();
    const auto frame = media::PixelBuffer::create(320, 180, media::PixelFormat::BGRA);
    const auto& server = manager_->virtualCamera();
    auto client = surfaces ? test::PluginClient::connectReturningSurfaces()
                           : test::PluginClient::connect(VirtualCameraMessageId::connect);
    ASSERT_TRUE(test::mainQueueUntil([&] { return output_->isPushStreamToVirtualCam(); }));
    output_->waitForInstaller();
    dispatch::drainMainQueue();
    ASSERT_TRUE(output_->virtualDriverWell());
    ASSERT_EQ(server->clientCount(), 1u);
    ASSERT_EQ(server->clientsReturnSurfaces(), surfaces);
    // First a client that reads nothing for a while: the pools grow to what
    // a stalled client can hold (a frame in the send, one waiting, surfaces
    // not given back).
    for (int i = 0; i < 12; ++i) {
        output_->mergeOutputWithBuffer(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (client.next(300).id != 0) {
    }
    // Then a reading client: a surface given back can reach the server just
    // after the next frame wanted one, so the pools settle within a few frames.
    const auto sendAndRead = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            output_->mergeOutputWithBuffer(frame);
            auto sent = client.nextFrame();
            ASSERT_TRUE(sent);
            EXPECT_EQ(sent->form, surfaces ? VirtualCamFrame::Form::nv12 : VirtualCamFrame::Form::uyvy);
            if (surfaces) client.release(*sent);
        }
    };
    sendAndRead(20);
    const std::size_t before = output_->allocationCount() + server->allocationCount();
    EXPECT_GT(before, 0u);
    sendAndRead(300);
    EXPECT_EQ(output_->allocationCount() + server->allocationCount(), before);
    layer_->stop();
}

INSTANTIATE_TEST_SUITE_P(Forms, SteadyStream, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Surfaces" : "RawFrames"; });

}  // namespace
}  // namespace velorin
