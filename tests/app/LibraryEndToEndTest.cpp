// SPDX-License-Identifier: GPL-3.0-or-later
// The media library in the running application, under Xvfb with openbox:
// the top bar's "my_library" entry shows the snapshot and the recording of
// the default folders, and an item's "preview" opens the preview window
// showing that file; what an unfinished recording left beside a movie is no
// tile, and the next start removes it. A movie's preview plays with its
// controls under the picture, pauses and resumes from its button, and closes
// on Escape.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "support/Eventually.h"
#include "tests/support/MovieMaker.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

const QRgb kSnapshotColour = qRgb(0xF0, 0xA0, 0x20);
const QRgb kRecordingColour = qRgb(0x10, 0x40, 0xE0);
// A library cell's thumbnail.
constexpr int kThumbnailWidth = 240, kThumbnailHeight = 135;

TEST_F(AppEndToEnd, MyLibraryShowsTheFoldersFilesAndPreviewOpensTheirWindow) {
    // The default record and snapshot folders of a new home.
    const std::string documents = session.home() + "/Documents/Velorin/Documents";
    std::filesystem::create_directories(documents + "/Pictures");
    std::filesystem::create_directories(documents + "/Videos");
    QImage snapshot(1280, 720, QImage::Format_RGB32);
    snapshot.fill(kSnapshotColour);
    ASSERT_TRUE(snapshot.save(QString::fromStdString(documents + "/Pictures/snapshot.png")));
    ASSERT_TRUE(test::makeMovie(documents + "/Videos/recording.mp4",
                                {.width = 640, .height = 360, .seconds = 1, .colour = "0x1040E0"}));

    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));

    // The top bar's menu: its second entry, "my_library".
    ASSERT_NE(chooseFromTopMenu(main, bar, libraryEntry), 0u);
    pointerAway();
    const auto bothShown = [](const QImage& p) {
        const int cell = kThumbnailWidth * kThumbnailHeight;
        return pixelsNear(p, kSnapshotColour, 24, p.rect()) > cell * 3 / 4 &&
               pixelsNear(p, kRecordingColour, 32, p.rect()) > cell * 3 / 4;
    };
    const QImage library = waitForPicture(main, bothShown);
    ASSERT_TRUE(bothShown(library)) << app->log();
    EXPECT_FALSE(session.screenshot(main, "app_library").empty());

    // The snapshot's more button shows under the pointer; its menu's first
    // entry is "preview".
    const QPoint corner = firstPixelNear(library, kSnapshotColour, 24);
    const auto g = AppSession::geometry(main);
    const unsigned long menu = openLibraryItemMenu(g.x + corner.x() + kThumbnailWidth - 1, g.y + corner.y());
    ASSERT_NE(menu, 0u) << "the item's menu did not open";
    EXPECT_FALSE(session.screenshot(menu, "app_library_item_menu").empty());
    const auto m = AppSession::geometry(menu);
    ASSERT_TRUE(AppSession::click(m.x + 40, m.y + 20));

    const auto previews = AppSession::waitForWindows(exactly(title("PreviewQuickLookView")), 1);
    ASSERT_EQ(previews.size(), 1u) << app->log();
    AppSession::activate(previews.front());
    const QImage preview = waitForPicture(previews.front(), [](const QImage& p) {
        return pixelsNear(p, kSnapshotColour, 24, p.rect()) > p.width() * p.height() / 4;
    });
    EXPECT_GT(pixelsNear(preview, kSnapshotColour, 24, preview.rect()), preview.width() * preview.height() / 4)
        << "the preview window does not show the snapshot";
    EXPECT_FALSE(session.screenshot(previews.front(), "app_library_preview").empty());
    EXPECT_TRUE(app->running());
}

// The box around the pixels near `colour` (an empty one when none).
QRect boxOf(const QImage& picture, QRgb colour, int tolerance) {
    QRect box;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (near(picture.pixel(x, y), colour, tolerance)) box |= QRect(x, y, 1, 1);
    return box;
}

// A moving movie in the library: its preview window plays it with the
// controls under the picture; the play/pause button holds the picture still
// and starts it again; Escape closes the window.
TEST_F(AppEndToEnd, TheMoviePreviewPausesResumesAndClosesOnEscape) {
    const std::string videos = session.home() + "/Documents/Velorin/Documents/Videos";
    std::filesystem::create_directories(videos);
    // FFmpeg's moving pattern: six upright bars, red to cyan, under things that move.
    ASSERT_TRUE(test::makeMovie(videos + "/recording.mp4", {.width = 640, .height = 360, .seconds = 30, .moving = true}));
    const QRgb green = qRgb(0, 255, 0), cyan = qRgb(0, 255, 255);

    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    ASSERT_NE(chooseFromTopMenu(main, bar, libraryEntry), 0u);
    pointerAway();
    // The thumbnail: its top is the green bar's, its right the cyan bar's.
    const int cell = kThumbnailWidth * kThumbnailHeight;
    const QImage library = waitForPicture(main, [&](const QImage& p) {
        return pixelsNear(p, green, 40, p.rect()) > cell / 8 && pixelsNear(p, cyan, 40, p.rect()) > cell / 8;
    });
    const QRect greenBar = boxOf(library, green, 40), cyanBar = boxOf(library, cyan, 40);
    ASSERT_FALSE(greenBar.isEmpty() || cyanBar.isEmpty()) << app->log();
    const auto g = AppSession::geometry(main);
    const unsigned long menu = openLibraryItemMenu(g.x + cyanBar.right(), g.y + greenBar.top());
    ASSERT_NE(menu, 0u) << "the item's menu did not open";
    const auto m = AppSession::geometry(menu);
    ASSERT_TRUE(AppSession::click(m.x + 40, m.y + 20));

    const auto previews = AppSession::waitForWindows(exactly(title("PreviewQuickLookView")), 1);
    ASSERT_EQ(previews.size(), 1u) << app->log();
    const unsigned long preview = previews.front();
    ASSERT_TRUE(AppSession::activate(preview));
    pointerAway();
    // The controls: a 44-point row at the bottom, the button at its left.
    const auto p = AppSession::geometry(preview);
    const QRect pictureArea(0, 0, p.width, p.height - 44);
    const QPoint button(12 + 16, p.height - 22);
    const auto pictureOf = [&](const QImage& window) { return window.copy(pictureArea); };
    const auto movesFrom = [&](const QImage& before) {
        return waitForPicture(preview, [&](const QImage& now) { return pictureOf(now) != pictureOf(before); }, 5s);
    };
    // The movie plays: its picture moves.
    const QImage first = waitForPicture(
        preview, [&](const QImage& now) { return pixelsNear(now, green, 40, pictureArea) > pictureArea.width() * pictureArea.height() / 20; });
    ASSERT_GT(pixelsNear(first, green, 40, pictureArea), pictureArea.width() * pictureArea.height() / 20)
        << "the preview shows no movie\n" << app->log();
    const QImage playing = movesFrom(first);
    ASSERT_NE(pictureOf(playing), pictureOf(first)) << "the movie does not play";
    std::this_thread::sleep_for(1500ms);  // a second played, on the bar
    // Under the picture, the controls: no movie there, the bar's played part in the brand colour.
    const QImage shown = session.picture(preview);
    const QRect controls(0, p.height - 44, p.width, 44);
    EXPECT_EQ(pixelsNear(shown, green, 40, controls), 0) << "the movie reaches under the picture's place";
    EXPECT_GT(pixelsNear(shown, kBrand, 16, controls), 20) << "no position bar under the picture";
    EXPECT_FALSE(session.screenshot(preview, "app_movie_preview_controls").empty());

    // Paused: the picture holds still.
    clickAt(preview, button.x(), button.y());
    std::this_thread::sleep_for(500ms);
    const QImage paused = session.picture(preview);
    const QImage later = movesFrom(paused);
    EXPECT_EQ(pictureOf(later), pictureOf(paused)) << "the picture moved after pause";
    EXPECT_FALSE(session.screenshot(preview, "app_movie_preview_paused").empty());

    // Resumed: it moves again.
    clickAt(preview, button.x(), button.y());
    const QImage resumed = movesFrom(later);
    EXPECT_NE(pictureOf(resumed), pictureOf(later)) << "the movie did not resume";

    // Escape closes the preview window.
    pointerAway();
    ASSERT_TRUE(AppSession::activate(preview));
    ASSERT_TRUE(AppSession::key("Escape"));
    EXPECT_TRUE(waitForWindowGone(preview)) << "Escape left the movie preview open";
    EXPECT_TRUE(app->running());
}

// A recording's hidden file (".velorin-*.part", where the disk makes no
// unnamed files) beside a movie: while something writes it, the library
// shows the movie alone, with no blank tile; once nothing does, the next
// start of the application removes it and keeps the movie.
TEST_F(AppEndToEnd, AnUnfinishedRecordingsHiddenFileIsNoTileAndTheNextStartRemovesIt) {
    const std::string videos = session.home() + "/Documents/Velorin/Documents/Videos";
    std::filesystem::create_directories(videos);
    ASSERT_TRUE(test::makeMovie(videos + "/recording.mp4",
                                {.width = 640, .height = 360, .seconds = 1, .colour = "0x1040E0"}));
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));

    // A part that plays, locked as a writer that lives holds it (so the
    // start's sweep, whenever it comes, leaves it).
    const std::string part = videos + "/.velorin-a1b2c3d4e5.part";
    std::filesystem::copy_file(videos + "/recording.mp4", part);
    const int held = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(std::filesystem::exists(part));

    const QRgb blankTile = qRgb(0x38, 0x3B, 0x44);  // qd_black_3, the cell of a picture that does not load
    const auto libraryShown = [&](unsigned long window, const TopBar& top, const std::string& shot) {
        ASSERT_NE(chooseFromTopMenu(window, top, libraryEntry), 0u);
        pointerAway();
        const int cell = kThumbnailWidth * kThumbnailHeight;
        const QImage library = waitForPicture(
            window, [&](const QImage& p) { return pixelsNear(p, kRecordingColour, 32, p.rect()) > cell * 3 / 4; });
        EXPECT_GT(pixelsNear(library, kRecordingColour, 32, library.rect()), cell * 3 / 4) << app->log();
        EXPECT_LT(pixelsNear(library, kRecordingColour, 32, library.rect()), cell * 3 / 2) << "the movie twice";
        std::this_thread::sleep_for(500ms);  // any later tile
        const QImage settled = session.picture(window);
        EXPECT_LT(pixelsNear(settled, blankTile, 2, settled.rect()), cell / 4) << "a blank tile";
        EXPECT_FALSE(session.screenshot(window, shot).empty());
    };
    libraryShown(main, bar, "app_library_leftover_beside_a_movie");
    EXPECT_TRUE(std::filesystem::exists(part)) << "a file being written was removed";

    // The writer is gone; the application starts again and removes the part.
    ::close(held);
    app.reset();
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    EXPECT_TRUE(test::eventually([&] { return !std::filesystem::exists(part); }, 10s)) << app->log();
    EXPECT_TRUE(std::filesystem::exists(videos + "/recording.mp4"));
    libraryShown(main, bar, "app_library_after_the_leftover_went");
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
