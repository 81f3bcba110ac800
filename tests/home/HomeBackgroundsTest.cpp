// SPDX-License-Identifier: GPL-3.0-or-later
// Live backgrounds through the home controller: a movie chosen in the
// background panel reaches the composed picture of the controller's layer,
// stops with the next choice and comes back with its scene; a web page is
// announced and its snapshots are composed; a remote text that is no URL
// plays nothing.
#include <gtest/gtest.h>

#include "core/NotificationDefines.h"
#include "home/ComposingFixture.h"
#include "home/FrameHelpers.h"
#include "home/HomeFixture.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/log/Log.h"
#include "support/MovieMaker.h"
#include "support/PictureFiles.h"

namespace velorin::testing {
namespace {

BackgroundItemRef backgroundItem(BackgroundType type, std::optional<std::string> url, bool local) {
    auto item = std::make_shared<BackgroundItem>();
    item->type = type;
    item->url = std::move(url);
    item->local = local;
    return item;
}

class HomeBackgroundsTest : public ComposingFixture {
protected:
    ScenesItemRef selectedScene() {
        for (const auto& scene : model->scenes())
            if (scene->selected()) return scene;
        return nullptr;
    }
};

TEST_F(HomeBackgroundsTest, AMovieBackgroundIsComposedAndStopsWithTheNextChoice) {
    const std::string movie = home->path() + "/red.mp4";
    ASSERT_TRUE(test::makeMovie(movie, {.seconds = 0.3, .colour = "0xFF0000"}));
    model->changeBackground(backgroundItem(BackgroundType::video, movie, true));
    EXPECT_TRUE(model->playVideo());
    EXPECT_FALSE(model->playWebbrowser());
    ASSERT_TRUE(runUntil([&] { return output->centreIs(0, 0, 255); })) << "no red movie picture composed";
    // Beyond one pass of the 0.3 s movie it still plays: it looped.
    dispatch::RunLoop::runFor(500ms);
    EXPECT_TRUE(model->backgroundSources()->displayLinkRunning());
    if (auto scene = selectedScene()) {
        ASSERT_TRUE(scene->backgroundSource);
        EXPECT_EQ(scene->backgroundSource->type, BackgroundType::video);
    }

    // The preview's video layer gets the movie's pictures on the main queue.
    ASSERT_TRUE(runUntil([&] { return model->videoFrame() != nullptr; })) << "no movie picture for the preview";
    EXPECT_GT(model->videoFrame()->width(), 0);

    model->changeBackground(backgroundItem(BackgroundType::none, std::nullopt, false));
    EXPECT_FALSE(model->playVideo());
    EXPECT_FALSE(model->backgroundSources()->displayLinkRunning());
    // Stopped: no picture, and none still on its way brings one back.
    EXPECT_EQ(model->videoFrame(), nullptr);
    dispatch::RunLoop::runFor(200ms);
    EXPECT_EQ(model->videoFrame(), nullptr);
}

TEST_F(HomeBackgroundsTest, SwitchingBackToASceneWithAMoviePlaysThatMovieAgain) {
    const std::string red = home->path() + "/red.mp4", green = home->path() + "/green.mp4";
    ASSERT_TRUE(test::makeMovie(red, {.seconds = 0.3, .colour = "0xFF0000"}));
    ASSERT_TRUE(test::makeMovie(green, {.seconds = 0.3, .colour = "0x00FF00"}));
    auto first = model->newScene();
    auto second = model->newScene();
    drain();
    model->selectScene(first);
    model->changeBackground(backgroundItem(BackgroundType::video, red, true));
    ASSERT_TRUE(runUntil([&] { return output->centreIs(0, 0, 255); })) << "no red movie picture composed";
    model->selectScene(second);
    EXPECT_FALSE(model->playVideo());
    model->changeBackground(backgroundItem(BackgroundType::video, green, true));
    ASSERT_TRUE(runUntil([&] { return output->centreIs(0, 255, 0); })) << "no green movie picture composed";

    // Back on the first scene its movie plays again, from the start.
    model->selectScene(first);
    EXPECT_TRUE(model->playVideo());
    ASSERT_TRUE(runUntil([&] { return output->centreIs(0, 0, 255); })) << "the first scene's movie did not come back";
    dispatch::RunLoop::runFor(500ms);
    EXPECT_TRUE(model->backgroundSources()->displayLinkRunning());  // and keeps playing in its loop
    EXPECT_TRUE(output->centreIs(0, 0, 255));
}

// Selecting a scene brings its background back; only a still picture is
// read by the still loader: a movie is left to its player and a page's
// address is no picture name to refuse.
TEST_F(HomeBackgroundsTest, OnlyAStillPictureSceneRunsTheStillLoader) {
    const std::string movie = home->path() + "/red.mp4", still = home->path() + "/still.png";
    ASSERT_TRUE(test::makeMovie(movie, {.seconds = 0.3, .colour = "0xFF0000"}));
    ASSERT_TRUE(test::writeFlatPicture(still, 320, 180, {0, 255, 0, 255}));
    struct Case {
        const char* name;
        BackgroundItemRef background;
        uint64_t loads;  // by selecting the scene
    };
    const Case cases[] = {
        {"movie", backgroundItem(BackgroundType::video, movie, true), 0},
        {"page", backgroundItem(BackgroundType::webbrowser, "http://127.0.0.1:9/page", false), 0},
        {"remote movie", backgroundItem(BackgroundType::video, "http://127.0.0.1:9/movie.mp4", false), 0},
        {"still", backgroundItem(BackgroundType::image, still, true), 1},
    };
    auto loads = [&] { return model->backgroundsModel().stillLoads(); };
    auto other = model->newScene();
    drain();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = model->newScene();
        drain();
        model->selectScene(scene);
        const uint64_t chosen = loads();
        model->changeBackground(c.background);
        ASSERT_TRUE(runUntil([&] { return loads() >= chosen + c.loads; }));
        model->selectScene(other);
        log::Capture lines;
        const uint64_t before = loads();
        model->selectScene(scene);
        dispatch::RunLoop::runFor(200ms);
        EXPECT_EQ(loads() - before, c.loads);
        EXPECT_EQ(lines.countContaining("no plain name"), 0u);
    }
}

TEST_F(HomeBackgroundsTest, AWebPageIsAnnouncedAndItsSnapshotsAreComposed) {
    std::vector<std::string> announced;
    auto token = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::changeWebUrl, nullptr, [&](const notify::Notification& note) {
            if (auto url = std::any_cast<std::string>(&note.object)) announced.push_back(*url);
        });
    model->changeBackground(backgroundItem(BackgroundType::webbrowser, "http://127.0.0.1:9/page", false));
    notify::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(announced, std::vector<std::string>{"http://127.0.0.1:9/page"});
    EXPECT_TRUE(model->playWebbrowser());
    drain();
    EXPECT_DOUBLE_EQ(model->cameraBoxWidth(), 160);  // the corner box: the page fills the picture
    EXPECT_DOUBLE_EQ(model->cameraBoxHeight(), 90);

    model->updateWebFrame("http://127.0.0.1:9/page", solidFrame(1280, 720, 40, 200, 60));
    ASSERT_TRUE(runUntil([&] { return output->centreIs(40, 200, 60); }));
    EXPECT_FALSE(model->backgroundsModel().webPageLoading());

    // A second page chosen over the first is being loaded until it draws:
    // the first page's late snapshots neither show nor end that.
    model->changeBackground(backgroundItem(BackgroundType::webbrowser, "http://127.0.0.1:9/other", false));
    drain();
    EXPECT_TRUE(model->backgroundsModel().webPageLoading());
    model->updateWebFrame("http://127.0.0.1:9/page", solidFrame(1280, 720, 250, 10, 10));
    dispatch::RunLoop::runFor(200ms);
    EXPECT_TRUE(model->backgroundsModel().webPageLoading());
    EXPECT_TRUE(output->centreIs(40, 200, 60));
    model->updateWebFrame("http://127.0.0.1:9/other", solidFrame(1280, 720, 20, 30, 220));
    ASSERT_TRUE(runUntil([&] { return output->centreIs(20, 30, 220); }));
    EXPECT_FALSE(model->backgroundsModel().webPageLoading());

    // Another choice ends the page: its late snapshots are not composed.
    model->changeBackground(backgroundItem(BackgroundType::none, std::nullopt, false));
    EXPECT_FALSE(model->playWebbrowser());
    model->updateWebFrame("http://127.0.0.1:9/other", solidFrame(1280, 720, 250, 10, 10));
    dispatch::RunLoop::runFor(200ms);
    EXPECT_TRUE(output->centreIs(20, 30, 220));
}

TEST_F(HomeBackgroundsTest, ARemoteTextThatIsNoUrlPlaysNothing) {
    for (const char* text : {"", "not a url", "://no-scheme", "http://exa mple/"}) {
        SCOPED_TRACE(text);
        model->setVideoBackground(backgroundItem(BackgroundType::video, std::string(text), false));
        EXPECT_FALSE(model->playVideo());
    }
    model->setVideoBackground(backgroundItem(BackgroundType::video, std::nullopt, false));
    EXPECT_FALSE(model->playVideo());
}

}  // namespace
}  // namespace velorin::testing
