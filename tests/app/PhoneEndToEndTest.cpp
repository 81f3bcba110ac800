// SPDX-License-Identifier: GPL-3.0-or-later
// A phone on Wi-Fi against the running application, under Xvfb with
// openbox: the test phone on loopback streams colour bars, held turned from
// its first picture on; the preview shows them turned. Then Blur goes on,
// the phone leaves and comes back, and the preview shows the new link. A
// phone that stops sending, or ends its link, is said to have done so.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/PluginFrameWatcher.h"
#include "tests/app/StreamingPeer.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

// The most pixels near the bars' green (0, 191, 0) in one row and in one
// column of a picture: the bars stand upright in the preview when a column
// holds a long run of them, turned when a row does. The scene's thumbnail
// is too small to count.
struct GreenRuns {
    int row = 0, column = 0;
};
GreenRuns greenRuns(const QImage& picture) {
    const QRgb green = qRgb(0, 191, 0);
    GreenRuns runs;
    std::vector<int> columns(std::max(0, picture.width()), 0);
    for (int y = 0; y < picture.height(); ++y) {
        int inRow = 0;
        for (int x = 0; x < picture.width(); ++x)
            if (near(picture.pixel(x, y), green, 40)) ++inRow, ++columns[x];
        runs.row = std::max(runs.row, inRow);
    }
    for (int n : columns) runs.column = std::max(runs.column, n);
    return runs;
}
bool showsTurned(const QImage& picture) { return greenRuns(picture).row >= 150 && greenRuns(picture).column < 100; }
bool showsUpright(const QImage& picture) { return greenRuns(picture).column >= 150 && greenRuns(picture).row < 100; }
bool showsNoBars(const QImage& picture) { return greenRuns(picture).row < 30 && greenRuns(picture).column < 30; }

// The notice that the phone stopped sending: its warning stripe (the
// palette's WarningText), a few hundred pixels of it.
bool showsStoppedNotice(const QImage& picture) {
    return pixelsNear(picture, qRgb(0xFF, 0x21, 0x49), 16, picture.rect()) > 100;
}

// The Effects grid's Blur cell: one column left of and one row below the
// Chroma key cell, whose green face is found in the picture.
QPoint blurCell(const QImage& picture) {
    const QPoint chroma = centreOf(picture, qRgb(35, 135, 79), 8, QRect(0, 0, 300, 300), 200);
    return chroma.x() < 0 ? chroma : chroma + QPoint(-108, 60);
}

// A phone streams with Blur on; a new scene without a source is clicked: the
// preview offers to add a camera, and "Velorin IO", read through the Camera
// Plug-in's GStreamer element as a call program would, no longer shows the
// phone: from the first frame without it on, no frame shows its old picture.
TEST_F(AppEndToEnd, AnEmptySceneAfterAStreamingPhoneWithBlurSendsNoOldPicture) {
    const ScopedVariable plugins = PluginFrameWatcher::privatePluginFolder(session.home());
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    waitForDiscovery(*app);
    auto phone = std::make_unique<StreamingPeer>("127.0.0.2", 0, kDiscoveryPort);
    ASSERT_TRUE(phone->started()) << app->log();
    QImage picture = waitForPicture(main, showsUpright, 10s);
    ASSERT_TRUE(showsUpright(picture)) << "row " << greenRuns(picture).row << ", column " << greenRuns(picture).column
                                       << "\n" << app->log();
    const QPoint blur = blurCell(picture);
    ASSERT_GE(blur.x(), 0) << "no Chroma key cell in the Effects grid";
    clickAt(main, blur.x(), blur.y());
    ASSERT_TRUE(app->waitForLog("AI convolutions")) << app->log();

    PluginFrameWatcher camera([](const QImage& frame) { return !showsNoBars(frame); });
    ASSERT_TRUE(camera.open());
    const auto opened = PluginFrameWatcher::Clock::now();
    ASSERT_TRUE(camera.waitForFrames(opened, 10, 15s, true)) << "the camera does not show the phone\n" << app->log();
    EXPECT_FALSE(camera.saveLast("app_camera_phone_with_blur").empty());

    // Add Scene, then the new scene, where the add tile was.
    pointerAway();
    const QPoint add = addSceneTile(session.picture(main));
    ASSERT_GE(add.x(), 0) << "no add tile";
    clickAt(main, add.x(), add.y());
    pointerAway();
    ASSERT_GT(addSceneTile(waitForPicture(main, [&](const QImage& p) { return addSceneTile(p).x() > add.x(); }, 5s)).x(),
              add.x())
        << "no new scene";
    const auto clicked = PluginFrameWatcher::Clock::now();
    clickAt(main, add.x(), add.y());
    pointerAway();
    // Above the scenes strip: scene 1's tile still shows the phone.
    const auto preview = [](const QImage& p) { return p.copy(0, 0, p.width(), scenesStrip(p).top()); };
    picture = waitForPicture(main, [&](const QImage& p) { return showsNoBars(preview(p)); }, 10s);
    EXPECT_TRUE(showsNoBars(preview(picture))) << "the preview kept the phone";
    EXPECT_FALSE(session.screenshot(main, "app_empty_scene").empty());

    ASSERT_TRUE(test::eventually([&] { return camera.first(clicked, false).has_value(); }, 10s))
        << "every frame still shows the phone";
    const auto gone = *camera.first(clicked, false);
    // Three seconds of frames at the composition's 25 a second.
    ASSERT_TRUE(camera.waitForFrames(gone, 75, 15s)) << "the camera stopped sending";
    EXPECT_EQ(camera.framesSince(gone, true), 0) << "the phone's picture came back";
    EXPECT_FALSE(camera.saveLast("app_empty_scene_camera").empty());
    EXPECT_TRUE(app->running()) << app->log();
}

// One session: a phone held turned as it connects shows turned from the
// start; with Blur on, the phone leaves and comes back upright, and the
// preview shows the new link's pictures.
TEST_F(AppEndToEnd, APhoneHeldTurnedShowsTurnedAndAReconnectWithBlurOnShows) {
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    waitForDiscovery(*app);

    auto turned = std::make_unique<StreamingPeer>("127.0.0.2", 1, kDiscoveryPort);
    ASSERT_TRUE(turned->started()) << app->log();
    QImage picture = waitForPicture(main, showsTurned, 10s);
    EXPECT_FALSE(session.screenshot(main, "app_phone_turned").empty());
    ASSERT_TRUE(showsTurned(picture)) << "row " << greenRuns(picture).row << ", column " << greenRuns(picture).column;

    const QPoint blur = blurCell(picture);
    ASSERT_GE(blur.x(), 0) << "no Chroma key cell in the Effects grid";
    clickAt(main, blur.x(), blur.y());
    ASSERT_TRUE(app->waitForLog("AI convolutions")) << app->log();
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(session.screenshot(main, "app_phone_blur").empty());

    turned.reset();
    picture = waitForPicture(main, showsNoBars, 10s);
    ASSERT_TRUE(showsNoBars(picture)) << "the preview kept the phone that left";
    auto upright = std::make_unique<StreamingPeer>("127.0.0.2", 0, kDiscoveryPort);
    ASSERT_TRUE(upright->started()) << app->log();
    picture = waitForPicture(main, showsUpright, 10s);
    EXPECT_FALSE(session.screenshot(main, "app_phone_blur_reconnected").empty());
    EXPECT_TRUE(showsUpright(picture)) << "row " << greenRuns(picture).row << ", column "
                                       << greenRuns(picture).column;
    EXPECT_TRUE(app->running()) << app->log();
}

// A phone that stops sending with its link open: some three seconds on, the
// preview says so over the phone's last picture, and the word goes with the
// next picture. The link stays as it is all along.
TEST_F(AppEndToEnd, APhoneThatStopsSendingWithItsLinkOpenIsSaidToHaveStoppedUntilItSendsAgain) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    waitForDiscovery(*app);
    pointerAway();

    StreamingPeer phone("127.0.0.2", 0, kDiscoveryPort);
    ASSERT_TRUE(phone.started()) << app->log();
    QImage picture = waitForPicture(main, showsUpright, 10s);
    ASSERT_TRUE(showsUpright(picture)) << app->log();
    EXPECT_FALSE(showsStoppedNotice(picture)) << "a notice while the phone sends";

    const auto links = [&] {
        const std::string log = app->log();
        std::size_t n = 0;
        for (auto at = log.find("Velorin newSocket:"); at != std::string::npos; at = log.find("Velorin newSocket:", at + 1))
            ++n;
        return n;
    };
    const std::size_t linksBefore = links();
    const auto lastSent = phone.pause();
    ASSERT_TRUE(app->waitForLog("Phone stopped sending", 30s)) << app->log();
    picture = waitForPicture(main, showsStoppedNotice, 10s);
    const auto seen = Clock::now();
    ASSERT_TRUE(showsStoppedNotice(picture)) << "no notice in the preview";
    EXPECT_TRUE(showsUpright(picture)) << "the phone's last picture is not under the notice";
    // The app's silence starts after the last picture left the phone.
    EXPECT_GE(seen - lastSent, 3s) << "it said so before three seconds had passed";
    std::printf("[ measure ] the notice was on screen %.2f s after the phone's last picture\n", seconds(seen - lastSent));
    EXPECT_FALSE(session.screenshot(main, "app_phone_stopped_sending").empty());
    EXPECT_EQ(app->log().find("Phone sends again"), std::string::npos);

    const auto resumed = phone.resume();
    ASSERT_TRUE(app->waitForLog("Phone sends again", 30s)) << app->log();
    picture = waitForPicture(main, [](const QImage& p) { return !showsStoppedNotice(p) && showsUpright(p); }, 10s);
    std::printf("[ measure ] the notice was gone from the screen %.2f s after the phone sent again\n",
                seconds(Clock::now() - resumed));
    EXPECT_FALSE(showsStoppedNotice(picture)) << "the notice stayed with the phone sending again";
    EXPECT_TRUE(showsUpright(picture));
    EXPECT_FALSE(session.screenshot(main, "app_phone_sends_again").empty());
    // Said once, and the link was never dropped nor made again.
    EXPECT_EQ(app->log().find("Phone stopped sending"), app->log().rfind("Phone stopped sending"));
    EXPECT_EQ(links(), linksBefore);
    EXPECT_EQ(app->log().find(" closed: "), std::string::npos) << app->log();
    EXPECT_TRUE(app->running()) << app->log();
}

// A phone that ends its link: the preview goes dark under the word that it
// left, the log says so once, and the phone's next link takes the word away.
TEST_F(AppEndToEnd, APhoneThatEndsItsLinkIsSaidToHaveLeftUntilItComesBack) {
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    waitForDiscovery(*app);
    pointerAway();

    auto phone = std::make_unique<StreamingPeer>("127.0.0.2", 0, kDiscoveryPort);
    ASSERT_TRUE(phone->started()) << app->log();
    QImage picture = waitForPicture(main, showsUpright, 10s);
    ASSERT_TRUE(showsUpright(picture)) << app->log();
    EXPECT_FALSE(showsStoppedNotice(picture)) << "a notice while the phone sends";

    phone.reset();
    ASSERT_TRUE(app->waitForLog("Phone left: ", 10s)) << app->log();
    picture = waitForPicture(main, [](const QImage& p) { return showsStoppedNotice(p) && showsNoBars(p); }, 10s);
    EXPECT_TRUE(showsStoppedNotice(picture)) << "no word in the preview";
    EXPECT_TRUE(showsNoBars(picture)) << "the preview kept the phone that left";
    EXPECT_FALSE(session.screenshot(main, "app_phone_left").empty());
    EXPECT_EQ(app->log().find("Phone stopped sending"), std::string::npos) << "said to have stopped, not to have left";

    auto again = std::make_unique<StreamingPeer>("127.0.0.2", 0, kDiscoveryPort);
    ASSERT_TRUE(again->started()) << app->log();
    picture = waitForPicture(main, [](const QImage& p) { return !showsStoppedNotice(p) && showsUpright(p); }, 10s);
    EXPECT_FALSE(showsStoppedNotice(picture)) << "the word stayed with the phone back";
    EXPECT_TRUE(showsUpright(picture));
    EXPECT_FALSE(session.screenshot(main, "app_phone_back").empty());
    const std::string log = app->log();
    EXPECT_EQ(log.find("Phone left: "), log.rfind("Phone left: ")) << "said more than once";
    EXPECT_TRUE(app->running()) << log;
}

}  // namespace
}  // namespace velorin::testing
