// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot notice in the running application, under Xvfb with openbox,
// on a new home whose snapshot folder cannot be made (a regular file stands
// in its place, which stops root as well as anyone): with nothing composed a
// press ends at once with the word that there is nothing to save, and a
// background chosen afterwards is not saved by that press; with a background
// the press says that the snapshot was not saved and why, and offers no
// "Show in folder".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

const QRgb kLinkColour = kBrand;  // the "Show in folder" link
const QRgb kNoPicture = qRgb(0x12, 0x13, 0x17);
const QRgb kLoadingCell = qRgb(0x38, 0x3B, 0x44);
// The middle of the preview in the main window, from its top bar's divider.
constexpr int kPreviewX = 600, kPreviewBelowDivider = 250;

TEST_F(AppEndToEnd, ASnapshotThatCannotBeSavedSaysSoAndNothingComposedEndsAtOnce) {
    const std::string documents = session.home() + "/Documents/Velorin/Documents";
    std::filesystem::create_directories(documents);
    std::ofstream(documents + "/Pictures") << "a file where the snapshot folder would be";

    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    const int width = AppSession::geometry(main).width;
    const int toolbar = toolbarY(bar);
    // The panel's first background, once its picture is drawn (not the
    // panel's ground, not a cell still loading).
    const QPoint tile = firstBackgroundPicture(bar);
    const auto tileDrawn = [&](const QImage& p) {
        return !near(p.pixel(tile), kGround, 12) && !near(p.pixel(tile), kLoadingCell, 12);
    };
    ASSERT_TRUE(tileDrawn(waitForPicture(main, tileDrawn))) << "the panel's backgrounds were not drawn";
    const auto pressSnapshot = [&] {
        const auto before = appWindows();
        clickAt(main, width - kSnapshotFromRight, toolbar);
        return waitForNewWindow(before);
    };
    // A press whose notice comes as the log says `logged` and offers no
    // "Show in folder"; the notice's window in `notice`, its picture `shot`.
    const auto pressForNoticeWithoutLink = [&](const char* logged, const char* shot, unsigned long& notice) {
        notice = pressSnapshot();
        ASSERT_NE(notice, 0u) << "no notice after the press\n" << app->log();
        EXPECT_TRUE(app->waitForLog(logged, 2s)) << app->log();
        const QImage picture = session.picture(notice);
        EXPECT_EQ(pixelsNear(picture, kLinkColour, 30, picture.rect()), 0) << "no \"Show in folder\"";
        EXPECT_FALSE(session.screenshot(notice, shot).empty());
    };

    // Nothing composed: the notice comes at once and says so.
    unsigned long nothing = 0;
    ASSERT_NO_FATAL_FAILURE(pressForNoticeWithoutLink("Snapshot: nothing is composed, so there is nothing to save",
                                                      "app_snapshot_nothing_to_save", nothing));

    // The notice closed, the first background chosen: the earlier press
    // saves nothing of it.
    AppSession::key("Escape");
    ASSERT_TRUE(waitForWindowGone(nothing, 5s)) << "Escape did not close the notice";
    clickAt(main, tile.x(), tile.y());
    const QPoint preview(kPreviewX, bar.dividerY + kPreviewBelowDivider);
    const QImage shown = waitForPicture(main, [&](const QImage& p) { return !near(p.pixel(preview), kNoPicture, 8); });
    ASSERT_FALSE(near(shown.pixel(preview), kNoPicture, 8)) << "the background did not come\n" << app->log();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(app->log().find("image: cannot write"), std::string::npos) << "a late snapshot of the first press";

    // A composed picture into a folder that cannot be made: not saved, and why.
    unsigned long failed = 0;
    ASSERT_NO_FATAL_FAILURE(pressForNoticeWithoutLink("Not a directory", "app_snapshot_failed", failed));
    // The notice under its button, as the screen shows it.
    EXPECT_FALSE(session.screenshot(XDefaultRootWindow(session.x().display()), "app_snapshot_failed_screen").empty());

    EXPECT_TRUE(std::filesystem::is_regular_file(documents + "/Pictures"));
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
