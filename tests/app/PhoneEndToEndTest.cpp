// SPDX-License-Identifier: GPL-3.0-or-later
// A phone on Wi-Fi against the running application, under Xvfb with
// openbox: the test phone on loopback streams colour bars, held turned from
// its first picture on; the preview shows them turned. Then Blur goes on,
// the phone leaves and comes back, and the preview shows the new link. A
// phone that stops sending, or ends its link, is said to have done so.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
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

// Blur turned on for the shown phone: its cell in the Effects grid of
// `picture` clicked through `click(x, y)`, then the application's log says
// the person model is loaded. `blur` is the cell.
template <class Click>
void turnBlurOn(AppProcess& app, const QImage& picture, Click click, QPoint& blur) {
    blur = blurCell(picture);
    ASSERT_GE(blur.x(), 0) << "no Chroma key cell in the Effects grid";
    click(blur.x(), blur.y());
    ASSERT_TRUE(app.waitForLog("AI convolutions")) << app.log();
}

// A frame of the camera as the switch test sees it: black (nothing but
// dark pixels), the bars' longest runs of green in a row and in a column,
// and whether an edge inside the picture is sharp: a channel that jumps by
// more than 140 within 2 pixels, across or down. Blur's 11-pixel box keeps
// every such jump under 90 at the sizes the camera sends (the picture
// shrunk to 0.56 for a turned phone); unblurred bars jump by about 190.
struct CameraLook {
    bool black = true;
    bool sharp = false;
    int rowRun = 0, columnRun = 0;
    bool upright() const { return !black && columnRun > 2 * rowRun && columnRun > 150; }
    bool turned() const { return !black && rowRun > 2 * columnRun && rowRun > 150; }
};
CameraLook lookAt(const QImage& frame) {
    CameraLook look;
    const QRgb green = qRgb(0, 191, 0);
    const int w = frame.width(), h = frame.height();
    const auto pixel = [&](int x, int y) { return reinterpret_cast<const QRgb*>(frame.constScanLine(y))[x]; };
    // The picture's box: where anything but black is.
    int left = w, right = -1, top = h, bottom = -1;
    std::vector<int> columns(std::size_t(std::max(0, w)), 0);
    for (int y = 0; y < h; ++y) {
        int inRow = 0;
        for (int x = 0; x < w; ++x) {
            const QRgb p = pixel(x, y);
            if (std::max({qRed(p), qGreen(p), qBlue(p)}) > 40)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            if (near(p, green, 40)) ++inRow, ++columns[std::size_t(x)];
        }
        look.rowRun = std::max(look.rowRun, inRow);
    }
    for (int n : columns) look.columnRun = std::max(look.columnRun, n);
    look.black = right < 0 || (right - left) * (bottom - top) < w * h / 100;
    const auto jumps = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) > 140 || std::abs(qGreen(a) - qGreen(b)) > 140 ||
               std::abs(qBlue(a) - qBlue(b)) > 140;
    };
    for (int y = top + 8; y < bottom - 8 && !look.sharp; ++y)
        for (int x = left + 8; x < right - 8 && !look.sharp; ++x)
            look.sharp = jumps(pixel(x, y), pixel(x + 2, y)) || jumps(pixel(x, y), pixel(x, y + 2));
    return look;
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
    QPoint blur;
    ASSERT_NO_FATAL_FAILURE(turnBlurOn(*app, picture, [&](int x, int y) { clickAt(main, x, y); }, blur));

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

    QPoint blur;
    ASSERT_NO_FATAL_FAILURE(turnBlurOn(*app, picture, [&](int x, int y) { clickAt(main, x, y); }, blur));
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

// The phone tests on the scenes bar.
class PhoneScenes : public AppEndToEnd {
protected:
    // Starts the application in the screen's corner and waits for discovery;
    // the add tile's centre before any scene, where the first phone's scene
    // then sits, in `firstTile`.
    void startWithoutScenes(std::unique_ptr<AppProcess>& app, unsigned long& main, QPoint& firstTile) {
        TopBar bar;
        ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
        waitForDiscovery(*app);
        pointerAway();
        firstTile = addSceneTile(session.picture(main));
        ASSERT_GE(firstTile.x(), 0) << "no add tile";
    }
    // The first picture of `main` with the add tile right of `x` (a scene
    // came); the last one seen after ten seconds otherwise.
    QImage addTileBeyond(unsigned long main, int x) {
        return waitForPicture(main, [x](const QImage& p) { return addSceneTile(p).x() > x; }, 10s);
    }
};

// Two phones stream, one upright and one held turned, each with Blur on its
// own scene; the person switches between their scenes again and again while
// "Velorin IO" is read through the Camera Plug-in: from the first switch on
// every frame shows blurred bars, none is black and none is sharp, and each
// switch shows the other phone.
TEST_F(PhoneScenes, SwitchingBetweenTwoStreamingPhonesWithBlurSendsNoBlackAndNoUnblurredFrame) {
    const ScopedVariable plugins = PluginFrameWatcher::privatePluginFolder(session.home());
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    QPoint firstTile;
    ASSERT_NO_FATAL_FAILURE(startWithoutScenes(app, main, firstTile));

    // Scene 1 takes the upright phone, where the add tile was; Blur on it.
    auto upright = std::make_unique<StreamingPeer>("127.0.0.2", 0, kDiscoveryPort);
    ASSERT_TRUE(upright->started()) << app->log();
    QImage picture = waitForPicture(main, showsUpright, 10s);
    ASSERT_TRUE(showsUpright(picture)) << app->log();
    QPoint blur;
    ASSERT_NO_FATAL_FAILURE(turnBlurOn(*app, picture, [&](int x, int y) { clickAt(main, x, y); }, blur));
    const QPoint secondTile = addSceneTile(addTileBeyond(main, firstTile.x()));
    ASSERT_GT(secondTile.x(), firstTile.x());

    // Scene 2 takes the turned phone, beside it; Blur on that one too.
    auto turned = std::make_unique<StreamingPeer>("127.0.0.3", 1, kDiscoveryPort);
    ASSERT_TRUE(turned->started()) << app->log();
    ASSERT_GT(addSceneTile(addTileBeyond(main, secondTile.x())).x(), secondTile.x()) << "no scene for the second phone";
    clickAt(main, secondTile.x(), secondTile.y());
    pointerAway();
    picture = waitForPicture(main, showsTurned, 10s);
    ASSERT_TRUE(showsTurned(picture)) << "the second scene does not show the turned phone";
    clickAt(main, blur.x(), blur.y());
    pointerAway();

    std::mutex mutex;
    std::vector<std::pair<PluginFrameWatcher::Clock::time_point, CameraLook>> looks;
    QImage firstBad;
    std::optional<PluginFrameWatcher::Clock::time_point> checkFrom;
    PluginFrameWatcher camera([&](const QImage& frame) {
        const CameraLook look = lookAt(frame);
        const bool good = !look.black && !look.sharp;
        std::lock_guard lock(mutex);
        const auto now = PluginFrameWatcher::Clock::now();
        looks.emplace_back(now, look);
        if (!good && checkFrom && now >= *checkFrom && firstBad.isNull()) firstBad = frame.copy();
        return good;
    });
    ASSERT_TRUE(camera.open());
    const auto opened = PluginFrameWatcher::Clock::now();
    // Blur is on for the turned phone once its frames are all soft.
    if (!camera.waitForFrames(opened, 20, 20s, true)) {
        camera.saveLast("app_switch_no_blurred_phone");
        const CameraLook look = lookAt(camera.last());
        FAIL() << "the camera shows no blurred phone: black " << look.black << ", sharp " << look.sharp << ", runs "
               << look.rowRun << " in a row, " << look.columnRun << " in a column\n"
               << app->log();
    }
    const auto shows = [&](PluginFrameWatcher::Clock::time_point since, bool wantUpright, int count) {
        return test::eventually(
            [&] {
                std::lock_guard lock(mutex);
                int n = 0;
                for (const auto& [at, look] : looks)
                    n += at >= since && (wantUpright ? look.upright() : look.turned()) && !look.sharp;
                return n >= count;
            },
            15s);
    };
    ASSERT_TRUE(shows(opened, false, 10)) << "the camera does not show the turned phone blurred";
    EXPECT_FALSE(camera.saveLast("app_switch_turned_phone_blurred").empty());

    constexpr int kSwitches = 6;
    const auto firstSwitch = PluginFrameWatcher::Clock::now();
    {
        std::lock_guard lock(mutex);
        checkFrom = firstSwitch;
    }
    for (int i = 0; i < kSwitches; ++i) {
        const bool toUpright = i % 2 == 0;
        const QPoint tile = toUpright ? firstTile : secondTile;
        const auto clicked = PluginFrameWatcher::Clock::now();
        clickAt(main, tile.x(), tile.y());
        pointerAway();
        // Three seconds of the other phone before the next switch.
        ASSERT_TRUE(shows(clicked, toUpright, 10)) << "switch " << i << " does not show the other phone";
        ASSERT_TRUE(camera.waitForFrames(clicked, 50, 15s)) << "the camera stopped sending";
        if (toUpright && i == 0) {
            EXPECT_FALSE(camera.saveLast("app_switch_upright_phone_blurred").empty());
        }
    }
    const int frames = camera.framesSince(firstSwitch);
    const int bad = camera.framesSince(firstSwitch, false);
    std::printf("[ measure ] %d frames at the camera over %d switches, %d black or sharp\n", frames, kSwitches, bad);
    EXPECT_GE(frames, 50 * kSwitches);
    EXPECT_EQ(bad, 0) << "black or unblurred frames after a switch";
    {
        std::lock_guard lock(mutex);
        if (!firstBad.isNull()) {
            const std::string folder = std::string(VELORIN_BINARY_DIR) + "/screenshots";
            firstBad.save(QString::fromStdString(folder + "/app_switch_first_bad_frame.png"), "PNG");
        }
    }
    EXPECT_TRUE(app->running()) << app->log();
}

// A streaming phone's scene deleted from its menu (the tile's "more" button):
// the scene goes and stays gone while the phone goes on sending, the
// preview shows no phone; when the phone connects anew, it has a scene again.
TEST_F(PhoneScenes, AStreamingPhonesDeletedSceneStaysDeletedUntilThePhoneConnectsAnew) {
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    QPoint firstTile;
    ASSERT_NO_FATAL_FAILURE(startWithoutScenes(app, main, firstTile));
    auto phone = std::make_unique<StreamingPeer>("127.0.0.2", 0, kDiscoveryPort);
    ASSERT_TRUE(phone->started()) << app->log();
    ASSERT_TRUE(showsUpright(waitForPicture(main, showsUpright, 10s))) << app->log();
    ASSERT_GT(addSceneTile(addTileBeyond(main, firstTile.x())).x(), firstTile.x()) << "no scene for the phone";

    // The scene's tile sits where the add tile was (the add tile's box is
    // centred 57 and 33 points into the cell); over it, the "more" button
    // shows at its top right.
    const QPoint cell = firstTile - QPoint(57, 33), more = cell + QPoint(100, 10);
    const QRect moreArea(more - QPoint(10, 10), QSize(20, 20));
    const QImage unhovered = session.picture(main).copy(moreArea);
    const auto g = AppSession::geometry(main);
    ASSERT_TRUE(AppSession::movePointer(g.x + more.x(), g.y + more.y()));
    waitForPicture(main, [&](const QImage& p) { return p.copy(moreArea) != unhovered; }, 5s);
    const auto before = appWindows();
    clickAt(main, more.x(), more.y());
    const unsigned long menu = waitForNewWindow(before);
    ASSERT_NE(menu, 0u) << "the scene's menu did not open";
    std::vector<std::pair<int, int>> rows;
    for (const auto& row : entryRows(session.picture(menu)))
        if (row.second - row.first >= 6) rows.push_back(row);
    ASSERT_EQ(rows.size(), 3u) << "the scene's menu has not its three entries";
    EXPECT_FALSE(session.screenshot(menu, "app_scene_menu_of_a_streaming_phone").empty());
    clickAt(menu, 40, (rows[2].first + rows[2].second) / 2);
    pointerAway();

    // Gone: the add tile back in the first place, no phone in the preview.
    const auto gone = [&](const QImage& p) { return addSceneTile(p).x() == firstTile.x() && showsNoBars(p); };
    ASSERT_TRUE(gone(waitForPicture(main, gone, 10s))) << "the scene was not deleted";
    // And it stays gone for three seconds of the phone's pictures.
    const QImage later = waitForPicture(main, [&](const QImage& p) { return !gone(p); }, 3s);
    EXPECT_FALSE(session.screenshot(main, "app_streaming_phones_scene_deleted").empty());
    EXPECT_TRUE(gone(later)) << "the deleted scene came back";

    // The phone connects anew: a scene of its own again, its picture shown.
    phone.reset();
    phone = std::make_unique<StreamingPeer>("127.0.0.2", 0, kDiscoveryPort);
    ASSERT_TRUE(phone->started()) << app->log();
    EXPECT_GT(addSceneTile(addTileBeyond(main, firstTile.x())).x(), firstTile.x()) << "no scene for the new connection";
    EXPECT_TRUE(showsUpright(waitForPicture(main, showsUpright, 10s))) << app->log();
    EXPECT_FALSE(session.screenshot(main, "app_streaming_phone_back_after_delete").empty());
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
