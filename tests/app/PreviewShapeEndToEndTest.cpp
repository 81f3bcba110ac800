// SPDX-License-Identifier: GPL-3.0-or-later
// The preview shows all the call gets, whatever the window's shape: against
// the running application under Xvfb with openbox, a test phone films a
// 4:3 picture with a band of its own colour along each edge, and a GStreamer
// program reads "Velorin IO" through velorinvirtualcamsrc. The preview's
// picture has the shape of the camera's frame, at the window's opening size
// and in a tall and a wide window, with every band whole at its edge; and a
// phone's scene shown again after the window was resized twice under
// another scene fills the frame in the camera and the preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "support/Eventually.h"
#include "tests/app/PluginReader.h"
#include "tests/app/StreamingPeer.h"
// Last: it removes Xlib's macros.
#include "tests/app/PluginFolderEndToEnd.h"

namespace velorin::testing {
namespace {

constexpr int kMarkRows = 16;  // the bands' thickness in the phone's picture
enum Edge { top, bottom, left, right, edges };
QRgb markRgb(int edge) {
    const Rgb c = H264StreamMaker::kEdgeMarks[std::size_t(edge)];
    return qRgb(c.r, c.g, c.b);
}

// Where each band lies in a picture: the box of the pixels of its colour
// inside `area` (empty when fewer than `least`).
struct Marks {
    std::array<QRect, edges> band;
    // All four together: the phone's whole picture as it is shown.
    QRect picture() const {
        QRect all;
        for (const QRect& r : band) all |= r;
        return all;
    }
    bool complete() const {
        return std::all_of(band.begin(), band.end(), [](const QRect& r) { return !r.isEmpty(); });
    }
};
Marks marksIn(const QImage& p, const QRect& area, int least = 40) {
    Marks marks;
    const QRect inside = area.intersected(p.rect());
    std::array<int, edges> count{};
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            for (int e = 0; e < edges; ++e)
                if (near(p.pixel(x, y), markRgb(e), 40)) {
                    marks.band[std::size_t(e)] |= QRect(x, y, 1, 1);
                    ++count[std::size_t(e)];
                }
    for (int e = 0; e < edges; ++e)
        if (count[std::size_t(e)] < least) marks.band[std::size_t(e)] = QRect();
    return marks;
}

// How many rows (or columns) of the band's colour run in from the picture's
// edge, along the picture's middle line.
int thickness(const QImage& p, const QRect& picture, int edge, bool mirrored) {
    int shownEdge = edge;
    if (mirrored && (edge == left || edge == right)) shownEdge = edge == left ? right : left;
    int n = 0;
    const QPoint middle = picture.center();
    for (int i = 0; i < std::max(picture.width(), picture.height()) / 4; ++i) {
        QPoint at;
        switch (shownEdge) {
        case top: at = {middle.x(), picture.top() + i}; break;
        case bottom: at = {middle.x(), picture.bottom() - i}; break;
        case left: at = {picture.left() + i, middle.y()}; break;
        default: at = {picture.right() - i, middle.y()}; break;
        }
        if (!near(p.pixel(at), markRgb(edge), 40)) break;
        ++n;
    }
    return n;
}

class PreviewShape : public PluginFolderEndToEnd {
protected:
    // The preview canvas in a picture of the main window: right of the tool
    // column, between the toolbar and the scenes strip.
    QRect canvas(const QImage& p) const {
        const int top = bar.dividerY + 1 + 52;
        return {kToolColumnRight, top, p.width() - kToolColumnRight, p.height() - top - 120};
    }

    // The camera's frame as a program reads it, with its bands.
    struct CameraLook {
        int width = 0, height = 0;
        Marks marks;
        std::array<int, edges> thickness{};
        QImage picture;
    };
    CameraLook readCamera(const std::string& screenshot) {
        CameraLook look;
        PluginReader reader(session.home());
        EXPECT_TRUE(reader.read(10)) << reader.why() << "\n" << app->log();
        look.picture = reader.lastPicture();
        EXPECT_FALSE(look.picture.isNull());
        if (look.picture.isNull()) return look;
        look.width = reader.width();
        look.height = reader.height();
        keepPicture(look.picture, screenshot);
        look.marks = marksIn(look.picture, look.picture.rect());
        for (int e = 0; e < edges; ++e)
            look.thickness[std::size_t(e)] = thickness(look.picture, look.picture.rect(), e, false);
        return look;
    }

    // The preview once its four bands show and stay (the window's picture
    // settled after a resize).
    QImage settledPreview() {
        const auto complete = [&](const QImage& p) { return marksIn(p, canvas(p)).complete(); };
        QImage shown = waitForPicture(main, complete, 10s);
        // Two pictures a moment apart that agree on where the bands are.
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(300ms);
            const QImage next = session.picture(main);
            if (complete(next) && marksIn(next, canvas(next)).picture() == marksIn(shown, canvas(shown)).picture())
                return next;
            shown = next;
        }
        return shown;
    }

    // The preview's picture of the phone is the camera's frame whole: the
    // frame's shape, each band at its edge (left and right swapped, the
    // preview being a mirror) as thick as the frame's scaled.
    void expectWholeFrame(const QImage& p, const CameraLook& camera, const char* what) {
        SCOPED_TRACE(what);
        const Marks marks = marksIn(p, canvas(p));
        ASSERT_TRUE(marks.complete()) << "a band is not in the preview";
        const QRect picture = marks.picture();
        const double scale = double(picture.height()) / camera.height;
        std::printf("[ measure ] %s: the canvas %dx%d, the phone's picture %dx%d at (%d, %d), bands %d %d %d %d "
                    "(the camera's %d %d %d %d, scaled %.2f)\n",
                    what, canvas(p).width(), canvas(p).height(), picture.width(), picture.height(),
                    picture.left() - canvas(p).left(), picture.top() - canvas(p).top(),
                    thickness(p, picture, top, true), thickness(p, picture, bottom, true),
                    thickness(p, picture, left, true), thickness(p, picture, right, true), camera.thickness[top],
                    camera.thickness[bottom], camera.thickness[left], camera.thickness[right], scale);
        EXPECT_NEAR(double(picture.width()) / picture.height(), double(camera.width) / camera.height, 0.012);
        // As large as the canvas allows: it meets two of its sides.
        const QRect room = canvas(p);
        EXPECT_TRUE(std::abs(picture.width() - room.width()) <= 2 || std::abs(picture.height() - room.height()) <= 2)
            << "the picture is smaller than the canvas allows";
        // Each band at its edge and as thick as in the camera's frame.
        EXPECT_LE(std::abs(marks.band[top].top() - picture.top()), 1);
        EXPECT_LE(std::abs(marks.band[bottom].bottom() - picture.bottom()), 1);
        EXPECT_LE(std::abs(marks.band[left].right() - picture.right()), 1) << "the mirror's right edge";
        EXPECT_LE(std::abs(marks.band[right].left() - picture.left()), 1) << "the mirror's left edge";
        for (int e = 0; e < edges; ++e)
            EXPECT_NEAR(thickness(p, picture, e, true), camera.thickness[std::size_t(e)] * scale, 2.5)
                << "band " << e;
    }
};

TEST_F(PreviewShape, AFourThreePhonesWholeFrameIsInThePreviewAtEveryWindowShape) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitForDiscovery(*app)) << app->log();
    StreamingPeer phone("127.0.0.2", 0, kDiscoveryPort, true, {640, 480, kMarkRows});
    ASSERT_TRUE(phone.started()) << app->log();
    pointerAway();
    const QImage opening = settledPreview();

    // The camera sends the phone's picture whole, each band at its edge.
    const CameraLook camera = readCamera("app_preview_shape_camera");
    ASSERT_EQ(camera.width * 3, camera.height * 4) << camera.width << "x" << camera.height;
    ASSERT_TRUE(camera.marks.complete()) << "a band is not in the camera's frame";
    EXPECT_EQ(camera.marks.picture(), camera.picture.rect());
    for (int e = 0; e < edges; ++e) EXPECT_NEAR(camera.thickness[std::size_t(e)], kMarkRows, 2) << "band " << e;

    const auto g = AppSession::geometry(main);
    std::printf("[ measure ] the window opens at %dx%d\n", g.width, g.height);
    EXPECT_FALSE(session.screenshot(main, "app_preview_shape_opening").empty());
    expectWholeFrame(opening, camera, "the opening size");

    // Tall: the canvas higher than 4:3; wide: much wider.
    const struct {
        const char* what;
        int width, height;
        const char* screenshot;
    } windows[] = {{"a tall window", 1074, 960, "app_preview_shape_tall"},
                   {"a wide window", 1590, 700, "app_preview_shape_wide"}};
    for (const auto& w : windows) {
        ASSERT_TRUE(AppSession::resize(main, w.width, w.height)) << w.what;
        pointerAway();
        const QImage shown = settledPreview();
        EXPECT_FALSE(session.screenshot(main, w.screenshot).empty());
        expectWholeFrame(shown, camera, w.what);
    }
    EXPECT_TRUE(app->running());
}

// Two phones, each with its scene: the 4:3 one's scene 1, a 16:9 one's
// scene 2. With scene 2 shown the window is maximised (a double click on its
// title) and then given another size; scene 1 chosen again fills the frame
// in the camera and the preview, as it did before.
TEST_F(PreviewShape, APhonesSceneShownAgainAfterTheWindowWasResizedTwiceFillsTheFrame) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitForDiscovery(*app)) << app->log();
    pointerAway();
    const QPoint firstTile = addSceneTile(session.picture(main));
    ASSERT_GE(firstTile.x(), 0) << "no add tile";
    StreamingPeer first("127.0.0.2", 0, kDiscoveryPort, true, {640, 480, kMarkRows});
    ASSERT_TRUE(first.started()) << app->log();
    const QImage before = settledPreview();
    ASSERT_GT(addSceneTile(waitForPicture(main, [&](const QImage& p) { return addSceneTile(p).x() > firstTile.x(); },
                                          10s))
                  .x(),
              firstTile.x());
    const QPoint secondTile = addSceneTile(session.picture(main));
    const CameraLook camera = readCamera("app_scene_resized_camera_before");
    ASSERT_TRUE(camera.marks.complete());
    expectWholeFrame(before, camera, "scene 1 before");

    // The second phone's scene, chosen: the 16:9 phone shows, no bands.
    StreamingPeer second("127.0.0.3", 0, kDiscoveryPort, true, {1280, 720, 0});
    ASSERT_TRUE(second.started()) << app->log();
    ASSERT_GT(addSceneTile(waitForPicture(main, [&](const QImage& p) { return addSceneTile(p).x() > secondTile.x(); },
                                          10s))
                  .x(),
              secondTile.x())
        << "no scene for the second phone";
    // The tiles' places from the strip's top, which moves with the window's bottom.
    const int tileY = secondTile.y() - scenesStrip(session.picture(main)).top();
    const auto tileAt = [&](const QPoint& tile) {
        return QPoint(tile.x(), scenesStrip(session.picture(main)).top() + tileY);
    };
    const auto showsSecond = [&](const QImage& p) {
        return !marksIn(p, canvas(p)).complete() && pixelsNear(p, qRgb(0, 191, 191), 30, canvas(p)) > 2000;
    };
    clickAt(main, tileAt(secondTile).x(), tileAt(secondTile).y());
    pointerAway();
    ASSERT_TRUE(showsSecond(waitForPicture(main, showsSecond, 10s))) << "scene 2 does not show the second phone";

    // Maximised by a double click on the title bar (brought on screen
    // first), then another size.
    ASSERT_TRUE(AppSession::move(main, 0, 40));
    const auto g = AppSession::geometry(main);
    std::printf("[ measure ] before maximising: %dx%d at (%d, %d)\n", g.width, g.height, g.x, g.y);
    ASSERT_TRUE(AppSession::movePointer(g.x + g.width / 2, g.y - 8));
    AppSession::run({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(test::eventually([&] { return AppSession::geometry(main).width > g.width + 300; }, 5s))
        << "the window was not maximised";
    const auto maximised = AppSession::geometry(main);
    std::printf("[ measure ] maximised: %dx%d\n", maximised.width, maximised.height);
    pointerAway();
    ASSERT_TRUE(showsSecond(waitForPicture(main, showsSecond, 10s)));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(AppSession::movePointer(maximised.x + maximised.width / 2, maximised.y - 8));
    AppSession::run({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(test::eventually([&] { return AppSession::geometry(main).width < maximised.width; }, 5s))
        << "the window was not restored";
    ASSERT_TRUE(AppSession::resize(main, 1300, 900));
    pointerAway();
    ASSERT_TRUE(showsSecond(waitForPicture(main, showsSecond, 10s)));

    // Scene 1 again: the phone's whole picture fills the preview's picture
    // and the camera's frame.
    clickAt(main, tileAt(firstTile).x(), tileAt(firstTile).y());
    pointerAway();
    const QImage after = settledPreview();
    EXPECT_FALSE(session.screenshot(main, "app_scene_resized_preview").empty());
    expectWholeFrame(after, camera, "scene 1 after the resizes");
    const CameraLook again = readCamera("app_scene_resized_camera");
    EXPECT_EQ(again.width, camera.width);
    EXPECT_EQ(again.height, camera.height);
    ASSERT_TRUE(again.marks.complete()) << "a band is not in the camera's frame";
    EXPECT_EQ(again.marks.picture(), again.picture.rect()) << "the phone's picture does not fill the camera's frame";
    for (int e = 0; e < edges; ++e)
        EXPECT_NEAR(again.thickness[std::size_t(e)], camera.thickness[std::size_t(e)], 2) << "band " << e;
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
