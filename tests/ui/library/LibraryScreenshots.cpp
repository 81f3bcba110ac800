// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the library and the preview on a real X server, for people to
// look at: the grid with recordings and snapshots, an item's menu, the
// clean-library confirmation, and the preview of a picture, a movie, a file
// of no known kind and of no file.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "tests/support/PulseServer.h"
#include "tests/ui/library/LibraryFixture.h"
#include "tests/ui/support/Screenshot.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/library/LibraryButton.h"
#include "ui/library/LibraryGrid.h"
#include "ui/library/LibraryItemDelegate.h"
#include "ui/library/LibraryItemMenu.h"
#include "ui/library/LibraryView.h"
#include "ui/library/MoviePreview.h"
#include "ui/library/MyPreview.h"
#include "ui/library/PreviewQuickLookView.h"
#include "ui/library/SharedPreviewPath.h"
#include "ui/library/models/LibaryViewModel.h"
#include "ui/widgets/ThumbnailLoader.h"

namespace velorin::ui::testing {
namespace {

using velorin::testing::saveScreenshot;
using velorin::testing::screenshotsAvailable;
using velorin::testing::waitUntil;

// What the screen shows over `widget`'s window, with the popups above it.
QString saveWindowArea(QWidget* widget, const QString& name) {
    // The window's frame is taken from the screen, not painted from the widget, because a menu or
    // a message box is a window of its own and would be missing from a picture of `widget` alone.
    return velorin::testing::saveScreenArea(widget, widget->window()->frameGeometry(), name);
}

// Each test gets a fresh temporary home from the base and a model of its own. A test fills the
// folders first and opens the view afterwards, since the load that showing starts reads what is on
// disk at that moment.
class LibraryScreenshots : public LibraryFixture {
protected:
    // The skip leaves SetUp early and keeps gtest from running the test body. The base is set up
    // before it, so its members are in order for tear-down either way.
    void SetUp() override {
        LibraryFixture::SetUp();
        if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    }

    // Writes 5 movies and 9 pictures, the 14 files the first test counts. A failed ASSERT leaves
    // just this function, not the test that called it.
    void fillLibrary() {
        const char* colours[] = {"0x2F7CF6", "0xE0493C", "0x2EC46B", "0xF2B33D", "0x8E5CF0"};
        for (int i = 0; i < 5; ++i) {
            test::MovieShape shape;
            shape.width = 640;
            shape.height = 360;
            shape.seconds = 0.3;
            // Movies 1, 3 and 5 move, 2 and 4 are still.
            shape.moving = i % 2 == 0;
            shape.colour = colours[i];
            ASSERT_TRUE(test::makeMovie(recordDir + "/Recording " + std::to_string(i + 1) + ".mp4", shape));
        }
        for (int i = 0; i < 9; ++i) {
            QImage picture(1280, 720, QImage::Format_RGB32);
            QLinearGradient gradient(0, 0, 1280, 720);
            // Hues step by 40 degrees, so nine pictures go round the circle without repeating one.
            // The remainder keeps the hue in Qt's range of 0 to 359: for i = 8 the ends are 320
            // and 440 % 360 = 80.
            gradient.setColorAt(0, QColor::fromHsv((i * 40) % 360, 160, 230));
            gradient.setColorAt(1, QColor::fromHsv((i * 40 + 120) % 360, 200, 90));
            QPainter painter(&picture);
            painter.fillRect(picture.rect(), gradient);
            painter.setPen(QPen(QColor(255, 255, 255, 200), 18));
            painter.drawEllipse(QPoint(640, 360), 180 + i * 10, 180 + i * 10);
            // Painting has to be over before the image is saved.
            painter.end();
            ASSERT_TRUE(picture.save(QString::fromStdString(snapshotDir + "/Snapshot " + std::to_string(i + 1) + ".png")));
        }
    }

    // Returns a view whose load is done and whose window is on screen. The checks are EXPECT
    // because a function that returns a value cannot use ASSERT.
    std::unique_ptr<LibraryView> openLibrary() {
        auto view = std::make_unique<LibraryView>(&model, [](bool) {});
        view->resize(1280, 760);
        view->setWindowTitle(QStringLiteral("Library"));
        // Listens before the view is shown, as showing starts the load and an earlier signal would
        // be missed.
        QSignalSpy finished(&model, &LibaryViewModel::loadFinished);
        view->show();
        EXPECT_TRUE(finished.wait(60000));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The result is not checked: if thumbnails are still pending after 10 seconds, the picture
        // is taken with what is there.
        waitUntil([&] { return view->grid()->loader()->pendingCount() == 0; }, 10000);
        QTest::qWait(300);
        return view;
    }

    // The views hold a pointer to this model. They are locals of the tests, so they are gone
    // before it is.
    LibaryViewModel model;
};

TEST_F(LibraryScreenshots, TheLibraryItsMenuAndItsConfirmation) {
    fillLibrary();
    auto view = openLibrary();
    ASSERT_EQ(model.fileCount(), 14);
    model.mediaItems()[1]->setSelected(true);
    EXPECT_FALSE(saveScreenshot(view.get(), "library").isEmpty());

    // The pointer over the third cell of the second row shows its border and
    // more button; its menu opens above the button.
    QWidget* viewport = view->grid()->viewport();
    // Finds the second row by position, whatever number of columns the grid chose. With four to a
    // row the search stops at index 4 and the cell used is 6. It relies on the files filling more
    // than one row.
    const int firstRowBottom = view->grid()->visualRect(model.listModel()->index(0)).bottom();
    int index = 0;
    while (view->grid()->visualRect(model.listModel()->index(index)).top() <= firstRowBottom) ++index;
    const QRect cell = view->grid()->visualRect(model.listModel()->index(index + 2));
    // The move comes first because hovering brings the button out. The click goes to the viewport,
    // at the place the delegate works out for the button.
    QTest::mouseMove(viewport, LibraryItemDelegate::thumbnailRect(cell).center());
    QTest::qWait(100);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, LibraryItemDelegate::moreButtonRect(cell).center());
    ASSERT_TRUE(waitUntil([&] { return view->itemMenu() && view->itemMenu()->isVisible(); }));
    EXPECT_FALSE(saveWindowArea(view.get(), "library_item_menu").isEmpty());
    view->itemMenu()->close();

    view->sortButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->sortMenu()->isVisible(); }));
    EXPECT_FALSE(saveWindowArea(view.get(), "library_sort_menu").isEmpty());
    view->sortMenu()->close();

    view->cleanButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->confirmation() && view->confirmation()->isVisible(); }));
    EXPECT_FALSE(saveWindowArea(view.get(), "library_clean_confirmation").isEmpty());
    // Rejected, so the files are still there for the maximised picture.
    view->confirmation()->reject();

    // Maximised on the 1600-point screen: the rows reach across it.
    view->showMaximized();
    // 1500 lies between the 1280 the view was opened with and the 1600 of the screen, so passing
    // it means the window has grown.
    waitUntil([&] { return view->width() > 1500; }, 5000);
    QTest::qWait(300);
    EXPECT_FALSE(saveScreenshot(view.get(), "library_maximized").isEmpty());
}

TEST_F(LibraryScreenshots, AnEmptyLibrary) {
    auto view = openLibrary();
    EXPECT_FALSE(saveScreenshot(view.get(), "library_empty").isEmpty());
}

TEST_F(LibraryScreenshots, Previews) {
    // Declared before the preview windows, so it outlives all of them.
    test::PulseServer sound;
    fillLibrary();
    makeFile(snapshotDir + "/notes.txt", "notes");
    // A movie long enough that its controls show a length and a bar part played.
    test::MovieShape trip;
    trip.width = 1280;
    trip.height = 720;
    // Waiting for second 2 of 12 below leaves a sixth of the bar played.
    trip.seconds = 12;
    trip.moving = true;
    trip.toneHz = 440;
    ASSERT_TRUE(test::makeMovie(recordDir + "/Trip.mp4", trip));
    struct Case {
        std::string path;
        const char* name;
    };
    for (const Case& c : {Case{kNoPreviewPath, "preview_default"}, Case{snapshotDir + "/Snapshot 3.png", "preview_picture"},
                          Case{recordDir + "/Trip.mp4", "preview_movie"},
                          Case{snapshotDir + "/notes.txt", "preview_other_file"}}) {
        // The maker takes no argument: the path reaches the view through this shared value, so it
        // has to be set first.
        setSharedPreviewPath(c.path);
        std::unique_ptr<QWidget> window(makePreviewQuickLookView());
        window->resize(window->sizeHint());
        window->setWindowTitle(QStringLiteral("Preview"));
        auto* preview = static_cast<PreviewQuickLookView*>(window.get())->preview();
        window->show();
        // A view without a preview has no content to wait for and is pictured as it stands.
        if (preview) {
            QSignalSpy ready(preview, &MyPreview::contentReady);
            // The content may be there before the spy listens, so it is looked for first and the
            // signal is awaited only if it is missing.
            ASSERT_TRUE(preview->content() || ready.wait(10000));
            if (auto* movie = qobject_cast<MoviePreview*>(preview->content())) {
                ASSERT_TRUE(waitUntil([&] { return movie->position() >= 2; }, 10000));
            }
        }
        EXPECT_FALSE(saveScreenshot(window.get(), c.name).isEmpty()) << c.name;
    }
}

}  // namespace
}  // namespace velorin::ui::testing
