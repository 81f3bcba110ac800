// SPDX-License-Identifier: GPL-3.0-or-later
// The watch over effects the computer cannot keep up with, on a clock and
// counts the test moves: when it says so, with which size, when it stops
// saying so, and what it does not judge.
#include "home/EffectPaceWatch.h"

#include <gtest/gtest.h>

#include "platform/dispatch/MainThread.h"
#include "platform/log/Log.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;
using Clock = EffectPaceWatch::Clock;

class EffectPaceWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::setMainThread();
        EffectPaceWatch::Hooks hooks;
        hooks.now = [this] { return now; };
        hooks.currentChannel = [this] { return current; };
        hooks.framesIn = [this](const std::string& id) { return id == "link-1" ? in : uint64_t{0}; };
        hooks.framesOut = [this] { return out; };
        hooks.effects = [this] { return chain; };
        hooks.pictureSize = [] { return std::pair<int, int>{3840, 2160}; };
        watch = EffectPaceWatch::create(std::move(hooks));
        watch->check();
    }
    // A second of a source sending `sent` frames, `through` of which come
    // out of the chain; then the watch looks. Whether it says it cannot keep up.
    bool second(uint64_t through, uint64_t sent = 30) {
        now += 1s;
        in += sent;
        out += through;
        watch->check();
        return watch->cannotKeepUp();
    }

    Clock::time_point now = Clock::time_point{} + 1000s;
    std::optional<std::string> current = "link-1";
    std::shared_ptr<const void> chain = std::make_shared<int>(1);
    uint64_t in = 0, out = 0;
    std::shared_ptr<EffectPaceWatch> watch;
};

// Over the last five seconds: under three quarters of the frames through
// says so, with the pictures' size; nine tenths or more ends it; in between
// it stays as it is.
TEST_F(EffectPaceWatchTest, SaysSoUnderThreeQuartersThroughAndStopsOnceNineTenthsComeThrough) {
    log::Capture logged;
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(second(30)) << i;
    EXPECT_FALSE(second(10));
    EXPECT_TRUE(second(10));  // 110 of 150
    EXPECT_EQ(watch->pictureWidth(), 3840);
    EXPECT_EQ(watch->pictureHeight(), 2160);
    EXPECT_EQ(logged.count("The computer cannot keep up with the effects at 3840 x 2160: 73 % of the source's "
                           "pictures come through them, the others are skipped."),
              1u);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(second(25)) << i;
    EXPECT_TRUE(second(30));
    EXPECT_FALSE(second(30));  // 135 of 150: the load allows again
    EXPECT_EQ(logged.count("The computer keeps up with the effects again."), 1u);
}

// The window starts again with the effects: a new effect is judged over
// seconds of its own (the moment it takes to load among them), and so is the
// source; no effect, another source or a source that stops sending ends the
// verdict, and a source that sends too few frames is not judged.
TEST_F(EffectPaceWatchTest, EffectsAndSourcesStartTheWindowAgainAndTooFewFramesAreNotJudged) {
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(second(5)) << i;
    EXPECT_TRUE(second(5));
    chain = nullptr;  // the effect was taken off
    EXPECT_FALSE(second(5));
    chain = std::make_shared<int>(2);
    EXPECT_FALSE(second(0));  // loading
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(second(30)) << i;
    for (int i = 0; i < 5; ++i) second(5);
    ASSERT_TRUE(watch->cannotKeepUp());
    chain = std::make_shared<int>(3);  // another effect added: the verdict waits for its own window
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(second(30)) << i;
    EXPECT_FALSE(second(30));
    for (int i = 0; i < 5; ++i) second(5);
    ASSERT_TRUE(watch->cannotKeepUp());
    current = "link-2";  // another scene's source
    EXPECT_FALSE(second(0, 0));
    current = "link-1";
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(second(0, 1)) << i;  // 5 frames in the window
    for (int i = 0; i < 5; ++i) second(5);
    ASSERT_TRUE(watch->cannotKeepUp());
    // The source stops sending: once the window holds too few of its frames,
    // the verdict ends.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(second(0, 0)) << i;
    EXPECT_FALSE(second(0, 0));
}

}  // namespace
}  // namespace velorin
