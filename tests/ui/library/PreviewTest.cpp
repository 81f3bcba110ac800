// SPDX-License-Identifier: GPL-3.0-or-later
// The preview window's content offscreen, right from the window's top:
// nothing without a file, a picture, a movie that plays (upright, with its
// sound) and answers clicks, its controls (play and pause, where it is and a
// move elsewhere), Escape, a placeholder for a file that is gone, and one
// file per window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <thread>

#include "platform/avfoundation/PlayerAudioOutput.h"
#include "tests/support/PulseServer.h"
#include "tests/ui/library/LibraryFixture.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/library/FilePlaceholder.h"
#include "ui/library/MovieControls.h"
#include "ui/library/MoviePositionBar.h"
#include "ui/library/MoviePreview.h"
#include "ui/library/MyPreview.h"
#include "ui/library/PicturePreview.h"
#include "ui/library/PreviewQuickLookView.h"
#include "ui/library/SharedPreviewPath.h"

namespace velorin::ui::testing {
namespace {

namespace fs = std::filesystem;
using velorin::testing::grabImage;
using velorin::testing::near;
using velorin::testing::pixel;
using velorin::testing::waitUntil;

class PreviewTest : public LibraryFixture {
protected:
    std::unique_ptr<PreviewQuickLookView> openPreview(const std::string& path) {
        setSharedPreviewPath(path);
        auto view = std::unique_ptr<PreviewQuickLookView>(static_cast<PreviewQuickLookView*>(makePreviewQuickLookView()));
        view->resize(view->sizeHint());
        view->show();
        if (view->preview()) {
            QSignalSpy ready(view->preview(), &MyPreview::contentReady);
            EXPECT_TRUE(view->preview()->content() || ready.wait(10000));
        }
        return view;
    }
    static MoviePreview* movieOf(PreviewQuickLookView& view) {
        return view.preview() ? qobject_cast<MoviePreview*>(view.preview()->content()) : nullptr;
    }
    test::PulseServer sound;
};

TEST_F(PreviewTest, WithoutAChosenFileTheWindowIsEmpty) {
    auto view = openPreview(kNoPreviewPath);
    EXPECT_EQ(view->sizeHint(), QSize(960, 584));
    EXPECT_EQ(view->preview(), nullptr);
    const QImage shot = grabImage(view.get());
    for (const QPoint p : {QPoint(10, 40), QPoint(480, 300), QPoint(950, 560)})
        EXPECT_TRUE(near(pixel(shot, p), QD_Color::qd_black())) << p.x() << "," << p.y();
}

TEST_F(PreviewTest, APictureIsKnownByItsContentsAndFitted) {
    // A PNG named like a text file: 400 x 100, so it fills the width.
    const std::string path = snapshotDir + "/picture.txt";
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(QColor(240, 200, 0));
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
    auto view = openPreview(path);
    ASSERT_EQ(view->preview()->kind(), MyPreview::Kind::picture);
    auto* shown = qobject_cast<PicturePreview*>(view->preview()->content());
    ASSERT_TRUE(shown);
    QTest::qWait(20);
    // The window's whole height, from its top: no strip of its own above.
    EXPECT_EQ(shown->mapTo(view.get(), QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(shown->height(), 584);
    EXPECT_NEAR(shown->pictureRect().width(), 960, 1);
    EXPECT_NEAR(shown->pictureRect().height(), 240, 1);
    const QImage shot = grabImage(view.get());
    EXPECT_TRUE(near(pixel(shot, {480, 292 - 115}), QColor(240, 200, 0), 4));
    EXPECT_TRUE(near(pixel(shot, {480, 292 + 115}), QColor(240, 200, 0), 4));
    EXPECT_TRUE(near(pixel(shot, {480, 292 - 125}), QD_Color::qd_black()));  // above the fitted picture
}

TEST_F(PreviewTest, AMoviePlaysAtOnceWithItsSoundAndAnswersClicks) {
    const std::string path = recordDir + "/take.mp4";
    test::MovieShape shape;
    shape.moving = true;
    shape.seconds = 1.2;
    shape.toneHz = 440;
    ASSERT_TRUE(test::makeMovie(path, shape));
    auto view = openPreview(path);
    MoviePreview* movie = movieOf(*view);
    ASSERT_TRUE(movie);
    // The picture changes without a click.
    ASSERT_TRUE(waitUntil([&] { return movie->picturesShown() >= 1; }, 5000));
    const QImage first = movie->picture().copy();
    ASSERT_TRUE(waitUntil([&] { return movie->picturesShown() >= 6 && movie->picture() != first; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return movie->sound()->state() == avfoundation::PlayerAudioOutput::State::playing; }, 5000));

    // The picture fills the window from its top down to the controls.
    EXPECT_EQ(movie->mapTo(view.get(), QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(movie->pictureArea(), QRect(0, 0, 960, 540));
    EXPECT_EQ(movie->controls()->geometry(), QRect(0, 540, 960, MovieControls::kHeight));

    // A click on the picture, or on the play button, pauses; another resumes.
    QDButton* button = movie->controls()->playButton();
    for (QWidget* target : {static_cast<QWidget*>(movie), static_cast<QWidget*>(button)}) {
        SCOPED_TRACE(target == movie ? "picture" : "button");
        const QPoint at = target == movie ? movie->pictureArea().center() : button->rect().center();
        EXPECT_TRUE(movie->controls()->showsPause());
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        EXPECT_FALSE(movie->playing());
        EXPECT_FALSE(movie->controls()->showsPause());
        QTest::qWait(100);
        const int paused = movie->picturesShown();
        const QString time = movie->controls()->playedLabel()->text();
        QTest::qWait(300);
        EXPECT_EQ(movie->picturesShown(), paused);
        EXPECT_EQ(movie->controls()->playedLabel()->text(), time);
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        EXPECT_TRUE(movie->playing());
        EXPECT_TRUE(movie->controls()->showsPause());
    }

    // It ends on its last picture; a click plays it again.
    ASSERT_TRUE(waitUntil([&] { return movie->ended(); }, 8000));
    const int atEnd = movie->picturesShown();
    QTest::qWait(200);
    EXPECT_EQ(movie->picturesShown(), atEnd);
    EXPECT_FALSE(movie->picture().isNull());
    QTest::mouseClick(movie, Qt::LeftButton, {}, movie->rect().center());
    EXPECT_TRUE(waitUntil([&] { return movie->picturesShown() > atEnd + 3; }, 5000));
}

// The controls say where the movie is and how long it is; a press on the
// position bar, or a drag of it, moves the movie there, paused while the
// pointer holds the bar, and it plays on from there if it played before.
TEST_F(PreviewTest, ThePositionBarShowsWhereTheMovieIsAndMovesItThere) {
    // Red, green and blue, a second each.
    const std::string path = recordDir + "/colours.mp4";
    ASSERT_TRUE(test::runFfmpeg(
        {"-filter_complex",
         "color=c=red:s=320x180:r=25:d=1[a];color=c=lime:s=320x180:r=25:d=1[b];color=c=blue:s=320x180:r=25:d=1[c];"
         "[a][b][c]concat=n=3:v=1:a=0",
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path}));
    auto view = openPreview(path);
    MoviePreview* movie = movieOf(*view);
    ASSERT_TRUE(movie);
    MovieControls* controls = movie->controls();
    MoviePositionBar* bar = controls->positionBar();
    ASSERT_TRUE(waitUntil([&] { return movie->picturesShown() >= 1 && movie->length() > 0; }, 5000));
    EXPECT_EQ(controls->lengthLabel()->text(), QStringLiteral("0:03"));
    EXPECT_EQ(controls->playedLabel()->text(), QStringLiteral("0:00"));
    const auto colourShown = [&](const QColor& colour) {
        return waitUntil([&] { return near(pixel(grabImage(movie), movie->pictureArea().center()), colour, 40); }, 5000);
    };
    ASSERT_TRUE(colourShown(Qt::red));
    // Paused, a press at five sixths: the blue second, still paused.
    QTest::mouseClick(controls->playButton(), Qt::LeftButton);
    ASSERT_FALSE(movie->playing());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->knobCentre(5.0 / 6).toPoint());
    EXPECT_TRUE(colourShown(Qt::blue));
    EXPECT_NEAR(movie->position(), 2.5, 0.05);
    EXPECT_NEAR(bar->position(), 2.5 / 3, 0.02);
    EXPECT_EQ(controls->playedLabel()->text(), QStringLiteral("0:02"));
    EXPECT_FALSE(movie->playing());

    // Playing, a drag from the start to the middle: paused while held, the
    // green second there, then on to the end.
    QTest::mouseClick(controls->playButton(), Qt::LeftButton);
    ASSERT_TRUE(movie->playing());
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->knobCentre(0.02).toPoint());
    EXPECT_FALSE(movie->playing());
    QTest::mouseMove(bar, bar->knobCentre(0.3).toPoint());
    QTest::mouseMove(bar, bar->knobCentre(0.5).toPoint());
    EXPECT_TRUE(colourShown(Qt::green));
    EXPECT_NEAR(movie->position(), 1.5, 0.05);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->knobCentre(0.5).toPoint());
    EXPECT_TRUE(movie->playing());
    EXPECT_TRUE(colourShown(Qt::blue));
    // At the end: the whole length played, and the button offers play.
    ASSERT_TRUE(waitUntil([&] { return movie->ended() && !controls->showsPause(); }, 5000));
    EXPECT_EQ(controls->playedLabel()->text(), QStringLiteral("0:03"));
    EXPECT_NEAR(bar->position(), 1.0, 1e-6);
}

// Escape closes the preview window, whatever it shows.
TEST_F(PreviewTest, EscapeClosesTheWindow) {
    const std::string path = recordDir + "/take.mp4";
    ASSERT_TRUE(test::makeMovie(path, {.seconds = 1}));
    makePicture(snapshotDir + "/one.png", Qt::green);
    for (const std::string& file : {path, snapshotDir + "/one.png", std::string(kNoPreviewPath)}) {
        SCOPED_TRACE(file);
        auto view = openPreview(file);
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        QWidget* focus = view->preview() && view->preview()->content() ? view->preview()->content() : view.get();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(view->isVisible());
    }
}

TEST_F(PreviewTest, ATurnedMovieIsShownUpright) {
    // Left half red, right half blue, with a quarter turn counter-clockwise
    // in its display matrix: upright, red lies at the bottom.
    const std::string plain = recordDir + "/plain.mp4", path = recordDir + "/portrait.mov";
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=160x180:d=1", "-f", "lavfi", "-i",
                                 "color=c=blue:s=160x180:d=1", "-filter_complex", "hstack", "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p", plain}));
    ASSERT_TRUE(test::runFfmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", path}));
    auto view = openPreview(path);
    MoviePreview* movie = movieOf(*view);
    ASSERT_TRUE(movie);
    ASSERT_TRUE(waitUntil([&] { return movie->picturesShown() >= 1; }, 5000));
    QTest::qWait(30);
    const QImage shot = grabImage(movie);
    const QPoint centre = movie->pictureArea().center();
    // 180 x 320 fitted into 960 x 540: 303.75 wide, the full height.
    EXPECT_TRUE(near(pixel(shot, centre + QPoint(0, -200)), Qt::blue, 40));
    EXPECT_TRUE(near(pixel(shot, centre + QPoint(0, 200)), Qt::red, 40));
    EXPECT_TRUE(near(pixel(shot, centre + QPoint(200, 0)), QD_Color::qd_black()));
}

TEST_F(PreviewTest, AFileGoneOrOfNoKnownKindShowsItsIconAndName) {
    const std::string gone = snapshotDir + "/gone.png";
    makePicture(gone, Qt::green);
    setSharedPreviewPath(gone);
    fs::remove(gone);
    makeFile(snapshotDir + "/notes.txt", "hello");
    for (const std::string& path : {gone, snapshotDir + "/notes.txt"}) {
        auto view = openPreview(path);
        ASSERT_EQ(view->preview()->kind(), MyPreview::Kind::other) << path;
        auto* placeholder = qobject_cast<FilePlaceholder*>(view->preview()->content());
        ASSERT_TRUE(placeholder);
        EXPECT_EQ(placeholder->nameLabel()->text().toStdString(), fs::path(path).filename().string());
        EXPECT_FALSE(placeholder->iconLabel()->pixmap().isNull());
        EXPECT_TRUE(view->isVisible());
    }
}

TEST_F(PreviewTest, EachWindowKeepsTheFileChosenWhenItWasMade) {
    makePicture(snapshotDir + "/one.png", Qt::green);
    makePicture(snapshotDir + "/two.png", Qt::blue);
    auto first = openPreview(snapshotDir + "/one.png");
    auto second = openPreview(snapshotDir + "/two.png");
    EXPECT_EQ(first->preview()->filePath(), snapshotDir + "/one.png");
    EXPECT_EQ(second->preview()->filePath(), snapshotDir + "/two.png");
    QTest::qWait(20);
    EXPECT_TRUE(near(pixel(grabImage(first.get()), {480, 300}), Qt::green, 4));
    EXPECT_TRUE(near(pixel(grabImage(second.get()), {480, 300}), Qt::blue, 4));
}

}  // namespace
}  // namespace velorin::ui::testing
