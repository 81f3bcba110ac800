// SPDX-License-Identifier: GPL-3.0-or-later
// A phone held turned, with a still background, against the running
// application under Xvfb with openbox: the test phone on loopback streams
// with orientation tag 1, a picture of a round sun is chosen from the
// background panel, and a GStreamer program reads the camera through
// velorinvirtualcamsrc. The camera's frame has the preview's shape and the
// sun in it is round, where the preview shows it.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/DiscPicture.h"
#include "tests/app/PluginReader.h"
#include "tests/app/StreamingPeer.h"
// Last: it removes Xlib's macros.
#include "tests/app/PluginFolderEndToEnd.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;

// The background: a sun on a teal sky, in colours the application's own
// views and the phone's bars do not draw.
constexpr int kSunX = 200, kSunY = 360, kSunRadius = 100;
constexpr uint8_t kSunSky[3] = {120, 110, 0}, kSun[3] = {20, 140, 250};  // B, G, R
const QRgb kSunSkyRgb = qRgb(kSunSky[2], kSunSky[1], kSunSky[0]);
const QRgb kSunRgb = qRgb(kSun[2], kSun[1], kSun[0]);
const QRgb kBarsGreen = qRgb(0, 191, 0), kBarsBlue = qRgb(0, 0, 191);

class TurnedPhone : public PluginFolderEndToEnd {
protected:
    void SetUp() override {
        PluginFolderEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The sun picture among the user's own backgrounds, which the panel lists.
        const std::string backgrounds = session.dataFolder() + "/Velorin/Background";
        fs::create_directories(backgrounds);
        const auto sun = test::discPicture(1280, 720, kSunX, kSunY, kSunRadius, kSunSky, kSun);
        const QImage picture(sun->baseAddress(), sun->width(), sun->height(), int(sun->bytesPerRow()),
                             QImage::Format_ARGB32);
        ASSERT_TRUE(picture.save(QString::fromStdString(backgrounds + "/sun.png"), "PNG"));
    }

    // The preview: right of the tool column, between the toolbar and the scenes.
    QRect preview(const QImage& p) const {
        return {kToolColumnRight, bar.dividerY + 60, p.width() - kToolColumnRight, p.height() - bar.dividerY - 260};
    }
    // Clicks the sun picture's cell in the background panel, scrolling the
    // panel down until it shows.
    void chooseSun() {
        const auto cell = [&](const QImage& p) {
            return centreOf(p, kSunSkyRgb, 12, QRect(kToolColumnLeft, bar.dividerY, kToolColumnRight - kToolColumnLeft,
                                                  p.height() - bar.dividerY),
                            200);
        };
        const QPoint at = scrolledToCell(main, bar, cell, 5s);
        ASSERT_GE(at.x(), 0) << "no cell of the sun picture in the background panel";
        clickAt(main, at.x(), at.y());
    }
};

TEST_F(TurnedPhone, TheCamerasFrameKeepsTheBackgroundsShapeAndTheSunStaysRound) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitForDiscovery(*app)) << app->log();

    // The phone streams, held turned; the preview shows it.
    StreamingPeer phone("127.0.0.2", 1, kDiscoveryPort);
    ASSERT_TRUE(phone.started()) << app->log();
    pointerAway();
    const auto showsPhone = [&](const QImage& p) { return pixelsNear(p, kBarsGreen, 40, preview(p)) > 2000; };
    ASSERT_TRUE(showsPhone(waitForPicture(main, showsPhone, 10s))) << "the preview does not show the phone";

    // The sun as the background, then Chroma key in the Effects grid in
    // place of the Remove the background turned on, so the phone picture
    // shows over the sun but for its green bar: the preview shows both.
    ASSERT_NO_FATAL_FAILURE(chooseSun());
    pointerAway();
    const auto showsSun = [&](const QImage& p) { return pixelsNear(p, kSunRgb, 30, preview(p)) > 2000; };
    const QImage withSun = waitForPicture(main, showsSun, 10s);
    ASSERT_TRUE(showsSun(withSun)) << "the preview does not show the sun\n" << app->log();
    const QPoint chromaKey = centreOf(withSun, qRgb(35, 135, 79), 8, QRect(0, 0, 300, 300), 200);
    ASSERT_GE(chromaKey.x(), 0) << "no Chroma key cell in the Effects grid";
    clickAt(main, chromaKey.x(), chromaKey.y());
    pointerAway();
    const auto showsBoth = [&](const QImage& p) {
        return showsSun(p) && pixelsNear(p, kBarsBlue, 40, preview(p)) > 2000 && !showsPhone(p);
    };
    const bool both = showsBoth(waitForPicture(main, showsBoth, 10s));
    EXPECT_FALSE(session.screenshot(main, "app_turned_phone_preview").empty());
    ASSERT_TRUE(both) << "the preview does not show the phone and the sun";

    // The camera as a GStreamer program reads it.
    PluginReader reader(session.home());
    ASSERT_TRUE(reader.read(40)) << reader.why() << "\n" << app->log();
    const auto frame = reader.lastFrame();
    ASSERT_TRUE(frame);
    std::printf("[ measure ] the camera's frame: %dx%d\n", reader.width(), reader.height());
    {
        const QImage shot(frame->baseAddress(), frame->width(), frame->height(), int(frame->bytesPerRow()),
                          QImage::Format_ARGB32);
        const std::string folder = std::string(VELORIN_BINARY_DIR) + "/screenshots";
        fs::create_directories(folder);
        EXPECT_TRUE(shot.convertToFormat(QImage::Format_RGB32)
                        .save(QString::fromStdString(folder + "/app_turned_phone_camera.png"), "PNG"));
    }
    // The preview's shape, and the sun round and where the background has it.
    EXPECT_GT(reader.width(), reader.height());
    EXPECT_NEAR(double(reader.width()) / reader.height(), 16.0 / 9.0, 0.02);
    const auto sun = test::patchOf(*frame, kSun, 40);
    std::printf("[ measure ] the sun: %dx%d at (%d, %d)\n", sun.width(), sun.height(), sun.left, sun.top);
    ASSERT_FALSE(sun.empty()) << "no sun in the camera's frame";
    EXPECT_NEAR(sun.roundness(), 1.0, 0.06) << sun.width() << "x" << sun.height();
    const double scale = double(reader.width()) / 1280;
    EXPECT_NEAR(sun.width(), 2 * kSunRadius * scale, 6 * scale + 2);
    EXPECT_NEAR((sun.left + sun.right) / 2.0, kSunX * scale, 4);
    EXPECT_NEAR((sun.top + sun.bottom) / 2.0, kSunY * scale, 4);
    // The phone's 480 x 640 picture stands in the middle, the frame's height
    // high, its own shape kept: what is neither sky nor sun right of the sun
    // (the keyed-out green bar lies inside it).
    const uint8_t* first = frame->baseAddress();
    const std::size_t rowBytes = frame->bytesPerRow();
    const int besideTheSun = sun.right + 4;
    const auto phonePicture = test::patchWhere(*frame, [&](const uint8_t* p) {
        return int((p - first) % rowBytes) / 4 > besideTheSun && !test::nearColour(p, kSunSky, 40) &&
               !test::nearColour(p, kSun, 40);
    });
    std::printf("[ measure ] the phone: %dx%d at (%d, %d)\n", phonePicture.width(), phonePicture.height(),
                phonePicture.left, phonePicture.top);
    EXPECT_NEAR(phonePicture.height(), reader.height(), 2);
    EXPECT_NEAR(phonePicture.roundness(), 480.0 / 640.0, 0.03);
    EXPECT_NEAR((phonePicture.left + phonePicture.right) / 2.0, reader.width() / 2.0, 3);
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
