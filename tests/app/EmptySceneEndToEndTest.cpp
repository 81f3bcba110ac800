// SPDX-License-Identifier: GPL-3.0-or-later
// The camera of a new home whose scene is empty (no camera, no background,
// no brand), against the running application under Xvfb with openbox, read
// through velorinvirtualcamsrc by a GStreamer program: the first program to
// read it gets black at the composition's usual size; "Step away" shows the
// leaving picture in the preview, as the camera then sends it, and coming
// back takes it away.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/app/PluginReader.h"
// Last: it removes Xlib's macros.
#include "tests/app/PluginFolderEndToEnd.h"

namespace velorin::testing {
namespace {

// The leaving picture's backdrop and its white words.
const QRgb kLeavingBackdrop = qRgb(0x1E, 0x2A, 0x38);

class EmptyScene : public PluginFolderEndToEnd {
protected:
    // The toolbar's first button over the preview, the away button: the
    // first group of drawn pixels right of the tool column on the toolbar's
    // middle row; (-1, -1) when there is none.
    QPoint awayButton(const QImage& p) const {
        const int y = toolbarY(bar);
        int first = -1, last = -1;
        for (int x = kToolColumnRight + 8; x < p.width() / 2; ++x) {
            const QRgb c = p.pixel(x, y);
            if (qRed(c) + qGreen(c) + qBlue(c) < 3 * 0x50) continue;
            if (first >= 0 && x - last > 8) break;
            if (first < 0) first = x;
            last = x;
        }
        return first < 0 ? QPoint(-1, -1) : QPoint((first + last) / 2, y);
    }
};

// Where a picture shows the leaving picture: the box of its backdrop, and
// the middle of its words as parts of that box's width and height.
struct LeavingLook {
    QRect backdrop;
    double wordsX = -1, wordsY = -1;
};
LeavingLook leavingIn(const QImage& p, const QRect& area) {
    LeavingLook look;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            if (near(p.pixel(x, y), kLeavingBackdrop, 6)) look.backdrop |= QRect(x, y, 2, 2);
    if (look.backdrop.width() < 100) return look;
    long sx = 0, sy = 0, n = 0;
    for (int y = look.backdrop.top(); y <= look.backdrop.bottom(); ++y)
        for (int x = look.backdrop.left(); x <= look.backdrop.right(); ++x)
            if (qGray(p.pixel(x, y)) > 200) sx += x, sy += y, ++n;
    if (n < 50) return look;
    look.wordsX = (double(sx) / n - look.backdrop.left()) / look.backdrop.width();
    look.wordsY = (double(sy) / n - look.backdrop.top()) / look.backdrop.height();
    return look;
}

// Before any picture was composed, the first reader of the camera gets
// frames (its pipeline prerolls), black at 1280 x 720.
TEST_F(EmptyScene, TheFirstReaderOfTheCameraGetsBlackAtTheUsualSize) {
    ASSERT_NO_FATAL_FAILURE(launch());
    PluginReader reader(session.home());
    ASSERT_TRUE(reader.read(10, std::chrono::seconds(20))) << reader.why() << "\n" << app->log();
    std::printf("[ measure ] the first reader's frames: %dx%d\n", reader.width(), reader.height());
    EXPECT_EQ(reader.width(), 1280);
    EXPECT_EQ(reader.height(), 720);
    const QImage picture = reader.lastPicture();
    ASSERT_FALSE(picture.isNull());
    int lit = 0;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4) lit += qGray(picture.pixel(x, y)) > 12;
    EXPECT_EQ(lit, 0) << "not black";
}

// "Step away": the preview shows the leaving picture where it showed the
// scene, laid out as in the camera's frame; coming back takes it away.
TEST_F(EmptyScene, SteppingAwayShowsTheLeavingPictureInThePreviewAsTheCameraSendsIt) {
    ASSERT_NO_FATAL_FAILURE(launch());
    pointerAway();
    const QImage before = session.picture(main);
    const QRect previewArea(kToolColumnRight, bar.dividerY + 60, before.width() - kToolColumnRight,
                            before.height() - bar.dividerY - 200);
    EXPECT_LT(leavingIn(before, previewArea).backdrop.width(), 100) << "the leaving picture before stepping away";
    const QPoint away = awayButton(before);
    ASSERT_GE(away.x(), 0) << "no away button";
    clickAt(main, away.x(), away.y());
    pointerAway();
    const auto shown = [&](const QImage& p) {
        const LeavingLook look = leavingIn(p, previewArea);
        return look.backdrop.width() > previewArea.width() * 3 / 4 && look.wordsX >= 0;
    };
    const QImage preview = waitForPicture(main, shown, 10s);
    EXPECT_FALSE(session.screenshot(main, "app_step_away_preview").empty());
    ASSERT_TRUE(shown(preview)) << "the preview does not show the leaving picture\n" << app->log();
    const LeavingLook inPreview = leavingIn(preview, previewArea);

    // The camera sends the same picture, laid out alike.
    PluginReader reader(session.home());
    ASSERT_TRUE(reader.read(4, std::chrono::seconds(20))) << reader.why() << "\n" << app->log();
    const QImage camera = reader.lastPicture();
    ASSERT_FALSE(camera.isNull());
    keepPicture(camera, "app_step_away_camera");
    const LeavingLook inCamera = leavingIn(camera, camera.rect());
    std::printf("[ measure ] the words at (%.3f, %.3f) of the preview's picture, (%.3f, %.3f) of the camera's; the "
                "preview's picture %dx%d, the camera's %dx%d\n",
                inPreview.wordsX, inPreview.wordsY, inCamera.wordsX, inCamera.wordsY, inPreview.backdrop.width(),
                inPreview.backdrop.height(), inCamera.backdrop.width(), inCamera.backdrop.height());
    ASSERT_GE(inCamera.wordsX, 0) << "the camera does not send the leaving picture";
    EXPECT_GT(inCamera.backdrop.width(), camera.width() * 9 / 10);
    EXPECT_NEAR(inPreview.wordsX, inCamera.wordsX, 0.03);
    EXPECT_NEAR(inPreview.wordsY, inCamera.wordsY, 0.03);

    // Back: the preview shows the scene again.
    clickAt(main, away.x(), away.y());
    pointerAway();
    const auto gone = [&](const QImage& p) { return leavingIn(p, previewArea).backdrop.width() < 100; };
    EXPECT_TRUE(gone(waitForPicture(main, gone, 10s))) << "the leaving picture stays after coming back";
}

}  // namespace
}  // namespace velorin::testing
