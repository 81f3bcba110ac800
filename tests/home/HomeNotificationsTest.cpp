// SPDX-License-Identifier: GPL-3.0-or-later
// The notifications the started controller observes, each with its right
// object, a wrong one and none; the microphone's link events and samples;
// the plug-in output's switch; the connection guide.
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/AudioDataExchangeCenter.h"
#include "core/NotificationDefines.h"
#include "core/RemoteEventAction.h"
#include "engine/virtualcam/OXDriveInstaller.h"
#include "engine/virtualcam/VirtualCameraOutput.h"
#include "platform/bundle/Bundle.h"
#include "platform/desktop/Desktop.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/privileged/Privileged.h"
#include "tests/home/HomeFixture.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

// Gives the tests two ways to act as the rest of the program: post() sends a notification and then
// runs the main queue, and selectedScene() supplies the scene that background changes are recorded
// in. Each test calls startModel() before it posts or raises anything, since the observers belong
// to the started controller. Payloads travel in a std::any, which matches on the exact stored
// type, so a wrong type can be posted as easily as the right one. Process-wide settings that a
// test replaces, such as the desktop programs or the privileged runner, are put back at its end.
class HomeNotificationsTest : public HomeFixture {
protected:
    void post(const char* name, std::any object = {}) {
        notify::NotificationCenter::defaultCenter().post(name, std::move(object));
        // Work the observers queue on the main queue has run by the time post() returns, so
        // callers can check the controller straight away.
        drain();
    }
    // A selected scene whose background the panels set.
    ScenesItemRef selectedScene() {
        auto scene = model->newScene();
        // Draining after each step lets the work queued by the creation finish before the scene is
        // selected.
        drain();
        model->selectScene(scene);
        drain();
        return scene;
    }
    static BackgroundItemRef background(BackgroundType type, std::optional<std::string> url = {}, bool local = false) {
        auto item = std::make_shared<BackgroundItem>();
        item->type = type;
        item->url = std::move(url);
        item->local = local;
        return item;
    }
};

TEST_F(HomeNotificationsTest, EachNotificationActsOnlyOnItsOwnObjectType) {
    startModel();
    auto scene = selectedScene();
    const char* library = NotificationDefines::openLibrary;

    // Open library: a Bool.
    post(library, true);
    EXPECT_TRUE(model->showLibary());
    // The text "false" is not a Bool: had it been converted, the library would close here. The
    // flag stays true until a real false arrives below.
    post(library, std::string("false"));
    post(library);
    EXPECT_TRUE(model->showLibary());
    post(library, false);
    EXPECT_FALSE(model->showLibary());

    // Brand settings: a BrandConfig.
    auto config = std::make_shared<BrandConfig>();
    // Kept for comparison, so the check holds whatever configuration the controller started with.
    auto before = model->brandDataConfig();
    post(NotificationDefines::brandConfig, std::string("brand"));
    post(NotificationDefines::brandConfig);
    EXPECT_EQ(model->brandDataConfig(), before);
    post(NotificationDefines::brandConfig, config);
    EXPECT_EQ(model->brandDataConfig(), config);

    // Change of background: a BackgroundItem, recorded in the selected scene.
    post(NotificationDefines::changeBackground, std::string("image"));
    post(NotificationDefines::changeBackground, 7);
    post(NotificationDefines::changeBackground);
    EXPECT_FALSE(scene->backgroundSource);
    // Both flags are raised first, so that finding them false afterwards shows the window
    // background switched them off.
    model->setPlayWebbrowser(true);
    model->setPlayVideo(true);
    post(NotificationDefines::changeBackground, background(BackgroundType::app_window));
    ASSERT_TRUE(scene->backgroundSource);
    EXPECT_EQ(scene->backgroundSource->type, BackgroundType::app_window);
    EXPECT_FALSE(model->playWebbrowser());
    EXPECT_FALSE(model->playVideo());

    // Window or display: an AppScreenItem; one that is not captured clears the choice.
    post(NotificationDefines::addScreen, background(BackgroundType::image));
    post(NotificationDefines::addScreen);
    EXPECT_EQ(scene->backgroundSource->type, BackgroundType::app_window);
    auto window = std::make_shared<AppScreenItem>();
    window->windowID = 666666;
    window->setCapture(true);
    post(NotificationDefines::addScreen, window);
    ASSERT_TRUE(scene->backgroundSource);
    EXPECT_EQ(scene->backgroundSource->windowID, 666666u);
    // The same item is posted twice and only its capture flag differs: true records its windowID
    // in the scene, false empties backgroundSource.
    window->setCapture(false);
    post(NotificationDefines::addScreen, window);
    EXPECT_FALSE(scene->backgroundSource);
}

TEST_F(HomeNotificationsTest, AVideoBackgroundThatIsNoAddressShowsNothingNew) {
    startModel();
    auto scene = selectedScene();
    model->setPlayWebbrowser(true);
    // The text is neither a local file nor a usable address. The scene still records the video
    // item and the browser flag still drops, but no background frame appears.
    post(NotificationDefines::changeBackground, background(BackgroundType::video, std::string("not a url ::"), false));
    EXPECT_FALSE(model->playWebbrowser());
    ASSERT_TRUE(scene->backgroundSource);
    EXPECT_EQ(scene->backgroundSource->type, BackgroundType::video);
    EXPECT_EQ(model->backgroundFrame(), nullptr);
}

TEST_F(HomeNotificationsTest, AChosenPhoneIsAskedForItsCamera) {
    startModel();
    announcePhone(*phone, "127.0.0.2");
    auto scene = model->newScene();
    drain();
    scene->setSelectElement(true);
    auto device = manager->device("127.0.0.2");
    ASSERT_TRUE(device);

    // Three payloads that must choose nothing: the bare device, a pointer of the right type that
    // is null, and no object at all.
    post(NotificationDefines::selectSource, *device);  // not a SelectSource
    post(NotificationDefines::selectSource, std::shared_ptr<SelectSource>());
    post(NotificationDefines::selectSource);
    // Waits 200 ms on the phone's discovery socket; silence shows that none of the three posts
    // sent a request.
    EXPECT_FALSE(phone->receive(200ms));
    EXPECT_TRUE(scene->channel().deviceIdentifer.empty());

    auto choice = std::make_shared<SelectSource>();
    choice->sourceId = "127.0.0.2";
    choice->sourceType = WebcamType::phone;
    choice->device = *device;
    post(NotificationDefines::selectSource, choice);
    EXPECT_EQ(scene->channel().deviceIdentifer, "127.0.0.2");
    // The request comes as a datagram to the phone's discovery socket, since this phone was
    // announced but never opened a data link.
    auto request = phone->receive(2s);
    ASSERT_TRUE(request);
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(request->text.rfind("quadrell-camera-request-webcam::", 0), 0u) << request->text;
}

TEST_F(HomeNotificationsTest, AMicrophoneChannelHasAnObserverFromItsCreationToItsEnd) {
    startModel();
    auto& audio = AudioDataExchangeCenter::shareAudioDataExchangeCenter();
    // Counted after the start, so observers that already exist do not matter; the checks below
    // look only at the difference.
    const std::size_t before = audio.observerCount();
    auto mic = std::make_shared<Channel>();
    mic->channelIdentifer = "mic-under-test";
    mic->sourceType = static_cast<uint64_t>(WebcamType::local);
    audio.raiseEvent(mic, static_cast<uint64_t>(RemoteEventAction::connected));
    EXPECT_EQ(audio.observerCount(), before + 1);
    // Neither a disconnect without a channel nor another event on the same channel may remove the
    // observer; only the disconnect of mic itself brings the count back.
    audio.raiseEvent(nullptr, static_cast<uint64_t>(RemoteEventAction::disconnected));
    audio.raiseEvent(mic, static_cast<uint64_t>(RemoteEventAction::streamTagChanged));
    EXPECT_EQ(audio.observerCount(), before + 1);
    audio.raiseEvent(mic, static_cast<uint64_t>(RemoteEventAction::disconnected));
    EXPECT_EQ(audio.observerCount(), before);
}

TEST_F(HomeNotificationsTest, TheConnectionGuideOpensOnlyAWebAddress) {
    const std::string bin = home->path() + "/bin";
    std::filesystem::create_directories(bin);
    const std::string opened = home->path() + "/opened";
    {
        std::ofstream script(bin + "/xdg-open");
        // Stands in for the browser opener: it appends each argument to the file on a line of its
        // own, so the test can read which address was handed over.
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened << "'\n";
    }
    // A file written through ofstream is not executable, and the script could not be started
    // without this.
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    // Nothing is created at the gdbus path, so the script is the only one of the two that can run.
    desktop::setPrograms({bin + "/gdbus", bin + "/xdg-open"});
    model->openConnectGuide();
    // Handed on off the main thread.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for up to ten seconds, opening the file afresh each round because it does not exist
    // until the script has run.
    while (line.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(opened);
        std::getline(in, line);
    }
    desktop::setPrograms({});
    EXPECT_EQ(line, bundle::localizedString("how_to_connect_guide"));
    EXPECT_EQ(line.rfind("https://", 0), 0u);
}

// Runs every administrator command as this user, without a prompt, and
// counts them.
struct AgreeingRunner : privileged::CommandRunner {
    std::atomic<int> runs{0};
    privileged::Result run(const std::vector<std::string>& argv, bool) override {
        ++runs;
        // The caller's flag is ignored and false passed on, which keeps the command under this
        // user.
        return privileged::PkexecRunner().run(argv, false);
    }
};

TEST_F(HomeNotificationsTest, ThePluginSwitchAndItsClientEventsFollowTheOutput) {
    auto runner = std::make_shared<AgreeingRunner>();
    privileged::setRunner(runner);
    // The runner and the folder are set before the start, so the installation uses them and writes
    // inside the test's temporary home.
    OXDriveInstaller::setPluginFolder(home->path() + "/plugins");
    startModel();
    auto output = model->virtualCameraOutput();
    ASSERT_TRUE(output);

    model->setIsPushStreamToVirtualCam(true);
    // The order matters: first the installer's work has to end, then the drain runs what it queued
    // for the main thread.
    output->waitForInstaller();
    drain();
    EXPECT_TRUE(output->isPushStreamToVirtualCam());
    EXPECT_TRUE(model->virtualDriverWell());
    // The running output holds one reference on the layer; the count is back at 0 once the output
    // is off.
    EXPECT_EQ(model->layer()->referenceCount(), 1);
    EXPECT_GE(runner->runs.load(), 1);  // the plug-in was installed

    // The last client went: the output and the switch turn off together.
    post(NotificationDefines::virtualDriver, 2);
    output->waitForInstaller();
    drain();
    EXPECT_FALSE(output->isPushStreamToVirtualCam());
    EXPECT_FALSE(model->isPushStreamToVirtualCam());
    EXPECT_EQ(model->layer()->referenceCount(), 0);

    // The runner and the folder outlive the fixture, so they are reset here for the tests that
    // follow in this process.
    privileged::setRunner(nullptr);
    OXDriveInstaller::setPluginFolder("");
}

}  // namespace
