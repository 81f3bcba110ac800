// SPDX-License-Identifier: GPL-3.0-or-later
// The watch over a phone that stops sending with its link open, on a clock
// the test moves: when it says so, what keeps it from saying so, and what
// ends it; and over a phone that ends its link.
#include "home/PhoneSendingWatch.h"

#include <gtest/gtest.h>

#include "platform/dispatch/MainThread.h"
#include "platform/log/Log.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;
using Clock = PhoneSendingWatch::Clock;

ChannelRef link(const std::string& id, WebcamType type, const std::string& name = "Anna's phone") {
    auto channel = std::make_shared<Channel>();
    channel->channelIdentifer = id;
    channel->deviceIdentifer = "127.0.0.2";
    channel->sourceType = static_cast<uint64_t>(type);
    channel->deviceName = name;
    return channel;
}

class PhoneSendingWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::setMainThread();
        PhoneSendingWatch::Hooks hooks;
        hooks.now = [this] { return now; };
        hooks.currentChannel = [this] { return current; };
        hooks.currentScene = [this] { return scene; };
        hooks.lastFrameAt = [this](const std::string& id) -> std::optional<Clock::time_point> {
            return id == frameChannel ? frameAt : std::nullopt;
        };
        watch = PhoneSendingWatch::create(std::move(hooks));
        QObject::connect(watch.get(), &PhoneSendingWatch::stoppedSendingChanged, [this] { ++changes; });
    }
    // The clock moved on by `by`, and the watch looked.
    bool after(Clock::duration by) {
        now += by;
        watch->refresh();
        return watch->stoppedSending();
    }

    Clock::time_point now = Clock::time_point{} + 1000s;
    std::optional<std::string> current = "link-1";
    std::optional<std::string> scene = "scene-1";
    std::string frameChannel;
    std::optional<Clock::time_point> frameAt;
    std::shared_ptr<PhoneSendingWatch> watch;
    int changes = 0;
};

TEST_F(PhoneSendingWatchTest, APhoneSilentForThreeSecondsHasStoppedAndItsNextPictureEndsIt) {
    log::Capture logged;
    for (const auto type : {WebcamType::iPhoneWifi, WebcamType::phone}) {
        SCOPED_TRACE(static_cast<int>(type));
        const auto phone = link("link-1", type);
        watch->pictureShown(phone);
        EXPECT_FALSE(after(1s));
        watch->pictureShown(phone);  // the silence counts from the last picture
        EXPECT_FALSE(after(2999ms));
        EXPECT_TRUE(after(1ms));
        EXPECT_EQ(logged.count("Phone stopped sending: no picture from Anna's phone for 3 s, its link stays open."), 1u);
        EXPECT_TRUE(after(10s)) << "it stays until a picture comes";
        watch->pictureShown(phone);
        EXPECT_FALSE(watch->stoppedSending());
        EXPECT_EQ(logged.count("Phone sends again: Anna's phone."), 1u);
        logged.clear();
    }
    EXPECT_EQ(changes, 4);
}

// A chain that takes long over one frame holds the pictures back while the
// phone still sends: the silence counts from the last frame that came in.
TEST_F(PhoneSendingWatchTest, FramesThatStillComeInKeepItFromSayingSo) {
    watch->pictureShown(link("link-1", WebcamType::iPhoneWifi));
    frameChannel = "link-1";
    frameAt = now + 2s;
    EXPECT_FALSE(after(4s));
    EXPECT_FALSE(after(999ms));
    EXPECT_TRUE(after(1ms));
    // Frames of another link count for nothing.
    watch->pictureShown(link("link-1", WebcamType::iPhoneWifi));
    frameChannel = "link-2";
    frameAt = now + 2s;
    EXPECT_TRUE(after(3s));
}

// Only a phone's picture that the selected scene shows is watched: a local
// camera, another scene, a scene without a link (its link closed) and no
// scene at all say nothing, and a change to one of these ends the notice.
TEST_F(PhoneSendingWatchTest, OnlyThePhoneOfTheSelectedSceneIsWatched) {
    watch->pictureShown(link("link-1", WebcamType::local, "Camera"));
    EXPECT_FALSE(after(10s));

    struct Case {
        const char* what;
        std::optional<std::string> current;
    };
    for (const Case& c : {Case{"another scene's link", "link-2"}, Case{"a scene without a link", std::nullopt}}) {
        SCOPED_TRACE(c.what);
        current = "link-1";
        watch->pictureShown(link("link-1", WebcamType::iPhoneWifi));
        current = c.current;
        EXPECT_FALSE(after(10s));
        current = "link-1";
        EXPECT_TRUE(after(0s));
        current = c.current;
        EXPECT_FALSE(after(0s)) << "the notice outlived what it was about";
    }
}

// A phone whose link ends while the selected scene shows it has left, said
// once in the log; the stall notice goes with it. The next picture, or
// another scene selected, ends it; a link that ends under another scene, a
// local camera's and one without a scene say nothing.
TEST_F(PhoneSendingWatchTest, APhoneThatEndsItsLinkUnderTheSelectedSceneHasLeft) {
    log::Capture logged;
    int leftChanges = 0;
    QObject::connect(watch.get(), &PhoneSendingWatch::phoneLeftChanged, [&] { ++leftChanges; });
    const auto phone = link("link-1", WebcamType::iPhoneWifi);
    watch->pictureShown(phone);
    EXPECT_TRUE(after(5s)) << "stopped sending first";

    watch->linkEnded(*phone, "scene-1");
    EXPECT_TRUE(watch->phoneLeft());
    EXPECT_FALSE(watch->stoppedSending()) << "a phone that left is not said to have stopped";
    EXPECT_EQ(logged.count("Phone left: Anna's phone ended its link; its scene waits for it."), 1u);
    // The scene let its link go: still the same scene, still said.
    current = std::nullopt;
    EXPECT_FALSE(after(10s));
    EXPECT_TRUE(watch->phoneLeft());
    // The next picture shown ends it.
    current = "link-2";
    watch->pictureShown(link("link-2", WebcamType::iPhoneWifi));
    EXPECT_FALSE(watch->phoneLeft());

    // Another scene selected ends it.
    watch->linkEnded(*link("link-2", WebcamType::iPhoneWifi), "scene-1");
    EXPECT_TRUE(watch->phoneLeft());
    scene = "scene-2";
    watch->refresh();
    EXPECT_FALSE(watch->phoneLeft());
    EXPECT_EQ(leftChanges, 4);

    struct Case {
        const char* what;
        ChannelRef channel;
        std::string scene;
    };
    for (const Case& c : {Case{"another scene's link", link("link-3", WebcamType::phone), "scene-1"},
                          Case{"a local camera", link("link-3", WebcamType::local, "Camera"), "scene-2"},
                          Case{"no scene", link("link-3", WebcamType::phone), ""}}) {
        SCOPED_TRACE(c.what);
        watch->linkEnded(*c.channel, c.scene);
        EXPECT_FALSE(watch->phoneLeft());
    }
    // Without a name the words name it generally.
    watch->linkEnded(*link("link-4", WebcamType::phone, ""), "scene-2");
    EXPECT_EQ(logged.count("Phone left: the phone ended its link; its scene waits for it."), 1u);
}

}  // namespace
}  // namespace velorin
