// SPDX-License-Identifier: GPL-3.0-or-later
// The library view over a real library on disk, offscreen: tabs, sorting
// (every list in the order the sort rows mark), the bottom bar, the cells'
// selection, hover and menu, cleaning, and what the menu entries hand to the
// preview route and the file manager.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <thread>

#include "platform/desktop/Desktop.h"
#include "tests/ui/library/LibraryFixture.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"
#include "ui/library/LibraryButton.h"
#include "ui/library/LibraryGrid.h"
#include "ui/library/LibraryItemDelegate.h"
#include "ui/library/LibraryItemMenu.h"
#include "ui/library/LibraryView.h"
#include "ui/library/SharedPreviewPath.h"
#include "ui/library/TabUnderline.h"
#include "ui/library/models/LibaryViewModel.h"
#include "ui/widgets/ThumbnailLoader.h"

namespace velorin::ui::testing {
namespace {

namespace fs = std::filesystem;
using velorin::testing::grabImage;
using velorin::testing::pixel;
using velorin::testing::waitUntil;

// Drives one view over one model and the folders of the base. The view reports to the fixture in
// two ways: its callback fills `presented`, and the preview route fills `routeOpenings` and
// `windows`. Clicks that start a load go through waitForLoad(), so that a test reads the list
// after the new one has arrived.
class LibraryViewTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // Replaces the preview with an empty widget and notes the shared path at the moment the
        // route makes its window. A path written too late would therefore show up as a wrong
        // entry.
        Router::shared().setRoutes({Route{"preview", QStringLiteral("previewquickLookview"), [this] {
                                              routeOpenings.push_back(sharedPreviewPath());
                                              return new QWidget;
                                          }}});
        Router::shared().setOpenedHook([this](QWidget* window, const Route&) { windows.push_back(window); });
    }
    // The view goes before the windows and the model. The router is shared by all tests and its
    // route and hook capture this fixture, so both are cleared before the fixture is gone.
    void TearDown() override {
        view.reset();
        // A window that was already destroyed has left a null QPointer, and deleting null does
        // nothing.
        for (auto& window : windows) delete window.data();
        Router::shared().setOpenedHook({});
        Router::shared().setRoutes({});
    }

    // Shows a fresh view and waits for its first load.
    void open() {
        // The view is made on the first call and kept for later ones. Hiding it and calling open()
        // again thus tests reopening the same view, not a new one.
        if (!view) {
            view = std::make_unique<LibraryView>(&model, [this](bool shown) { presented.push_back(shown); });
            view->resize(1280, 760);
        }
        QSignalSpy finished(&model, &LibaryViewModel::loadFinished);
        view->show();
        ASSERT_TRUE(finished.wait(30000));
        settle();
    }
    // Runs `action` and waits for the load it starts. The spy is set up before the action so that
    // the signal cannot slip past. An action that starts no load fails here after 30 seconds.
    void waitForLoad(const std::function<void()>& action) {
        QSignalSpy finished(&model, &LibaryViewModel::loadFinished);
        action();
        ASSERT_TRUE(finished.wait(30000));
        settle();
    }
    // Lets the grid lay out and its pictures arrive.
    void settle() {
        // The order matters: pictures are requested by painting, so without the grab the pending
        // count could be 0 because nothing had been asked for yet. The last wait leaves time for
        // the arrived pictures to be handled.
        QTest::qWait(20);
        grabImage(viewport());  // a paint asks for the pictures on screen
        waitUntil([&] { return view->grid()->loader()->pendingCount() == 0; }, 10000);
        QTest::qWait(20);
    }
    QString count() const { return view->countLabel()->text(); }
    QWidget* viewport() const { return view->grid()->viewport(); }
    // In viewport coordinates, which is where the mouse helpers and the grabbed images are
    // measured too. It has to be asked again after a resize.
    QRect cell(int row) const { return view->grid()->visualRect(model.listModel()->index(row)); }
    QPoint thumbnailCentre(int row) const { return LibraryItemDelegate::thumbnailRect(cell(row)).center(); }
    // File names without folders, in list order. Every item needs a url here, as it is read
    // without a check.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& item : model.mediaItems()) out.push_back(fs::path(*item->url).filename());
        return out;
    }
    // Hovers the cell, then clicks its more button. The wait ends as soon as there is a menu, so
    // an earlier menu must be gone before this is called again.
    void openMenuOf(int row) {
        velorin::testing::mouseMove(viewport(), thumbnailCentre(row), Qt::NoButton);
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, LibraryItemDelegate::moreButtonRect(cell(row)).center());
        ASSERT_TRUE(waitUntil([&] { return view->itemMenu() != nullptr; }));
    }

    LibaryViewModel model;
    // Declared after the model it points to, so it would be destroyed first even without the reset
    // in TearDown.
    std::unique_ptr<LibraryView> view;
    // What the view passed to its callback, in order; the back button passes false.
    std::vector<bool> presented;
    std::vector<std::string> routeOpenings;
    // QPointer, because a window may be deleted by others before TearDown gets to it.
    std::vector<QPointer<QWidget>> windows;
};

TEST_F(LibraryViewTest, TheCountSaysFileBelowTwoAndFilesFromTwo) {
    open();
    EXPECT_EQ(count(), "0 file");
    EXPECT_EQ(view->sizeLabel()->text(), "0 bytes");
    makeFile(recordDir + "/a.txt");
    // The All tab is already chosen; clicking it again reloads, which is how the new file gets
    // into the count.
    waitForLoad([&] { view->tabButton(MediaType::all)->click(); });
    EXPECT_EQ(count(), "1 file");
    makeFile(snapshotDir + "/b.txt");
    waitForLoad([&] { view->tabButton(MediaType::all)->click(); });
    EXPECT_EQ(count(), "2 files");
    // Each file holds the four letters of "text", so two make 8 bytes.
    EXPECT_EQ(view->sizeLabel()->text(), "8 bytes");
}

TEST_F(LibraryViewTest, TabsLoadTheirFoldersAndSlideTheUnderline) {
    // One file in each folder tells the tabs apart: one under photo, one under video, two under
    // all. The text file counts under video, since the folder decides and not the kind of file.
    makeFile(recordDir + "/a.txt");
    makePicture(snapshotDir + "/b.png", Qt::green);
    open();
    EXPECT_EQ(model.fileCount(), 2);
    EXPECT_EQ(view->slideOffsetX(), -82);
    EXPECT_EQ(view->slideWidth(), 20);
    struct Case {
        MediaType tab;
        int files;
        qreal offset, width;
    };
    // Photo comes twice in a row to click a tab that is already chosen. The round ends on All,
    // which the checks after the loop rely on.
    for (const Case& c : {Case{MediaType::photo, 1, -20, 40}, Case{MediaType::photo, 1, -20, 40},
                          Case{MediaType::video, 1, 50, 40}, Case{MediaType::all, 2, -82, 20}}) {
        QSignalSpy reset(model.listModel(), &QAbstractItemModel::modelReset);
        waitForLoad([&] { QTest::mouseClick(view->tabButton(c.tab), Qt::LeftButton); });
        // Exactly one reset for a click: none would mean no reload, two would mean the list was
        // filled twice.
        EXPECT_EQ(reset.count(), 1);  // the chosen tab too loads again
        EXPECT_EQ(model.fileCount(), c.files);
        EXPECT_EQ(view->chosenTab(), c.tab);
        EXPECT_EQ(view->slideOffsetX(), c.offset);
        EXPECT_EQ(view->underline()->offset(), c.offset);
        EXPECT_EQ(view->underline()->barWidth(), c.width);
        for (const auto& tab : LibraryView::kTabs)
            EXPECT_EQ(view->tabButton(tab.kind)->chosen(), tab.kind == c.tab);
    }
    // The underline lies under its tab.
    const QRectF bar = view->underline()->barRect();
    const QRect tab = view->tabButton(MediaType::all)->geometry();
    // The tab's geometry is relative to its parent and the bar's to the underline, so both centres
    // are brought to a common origin before they are compared.
    const QPoint tabCentre = view->tabButton(MediaType::all)->parentWidget()->mapTo(view.get(), tab.center());
    EXPECT_NEAR(bar.center().x() + view->underline()->x(), tabCentre.x(), 8);
    EXPECT_EQ(view->tabButton(MediaType::all)->currentColour(), QD_Color::qd_brand());
}

// The list comes in the order the sort rows mark from the first showing on
// (date and ascending: the oldest first, whatever order the folder lists
// them in), and so does the list of every tab chosen after; a key row keeps
// the marked direction and a direction row the marked key.
TEST_F(LibraryViewTest, EveryListComesInTheOrderTheSortRowsMark) {
    // Made one after another, each created after the one before: the oldest
    // first, in sizes that give another order.
    const auto makeInTurn = [&](const std::string& folder, const std::vector<std::pair<std::string, int>>& files) {
        // Remakes a file until its creation time is later than the one before. Files made in quick
        // succession can get the same time, and a tie would leave their order by date open. `last`
        // starts at 0 in each call, so the loop orders files within one call; between two calls
        // the waits of the loads set them apart.
        double last = 0;
        for (const auto& [name, size] : files) {
            const std::string path = folder + "/" + name;
            LocalMediaItem made;
            made.url = path;
            do {
                // Removed first, because writing over an existing file need not give it a new
                // creation time.
                fs::remove(path);
                makeSparse(path, static_cast<std::uint64_t>(size));
                LibaryViewModel::readAttributes(made);
            } while (made.createTime <= last);
            last = made.createTime;
        }
    };
    // Name, size and date each give another order, so a wrong sort cannot pass for the right one:
    // by name a b c d e, by size b c a e d, by date e b d a c.
    makeInTurn(recordDir, {{"e.bin", 40}, {"b.bin", 10}, {"d.bin", 50}, {"a.bin", 30}, {"c.bin", 20}});
    open();
    const QList<QAction*> rows = view->sortMenu()->actions();  // size, date, divider, ascending, descending
    // The marks of size, date, ascending and descending, in that order. Row 2 is the divider and
    // is left out.
    const auto marks = [&] {
        return std::vector<bool>{rows[0]->data().toBool(), rows[1]->data().toBool(), rows[3]->data().toBool(),
                                 rows[4]->data().toBool()};
    };
    EXPECT_EQ(marks(), (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(names(), (std::vector<std::string>{"e.bin", "b.bin", "d.bin", "a.bin", "c.bin"})) << "not the oldest first";
    rows[4]->trigger();  // descending: the newest first
    // Read straight after the trigger: sorting rearranges the list that is loaded and needs no
    // wait for a load.
    EXPECT_EQ(names(), (std::vector<std::string>{"c.bin", "a.bin", "d.bin", "b.bin", "e.bin"}));
    rows[0]->trigger();  // size, still descending
    // Sizes 50, 40, 30, 20, 10.
    EXPECT_EQ(names(), (std::vector<std::string>{"d.bin", "e.bin", "a.bin", "c.bin", "b.bin"}));
    EXPECT_EQ(marks(), (std::vector<bool>{true, false, false, true}));

    // A new tab's list comes in the marked order too.
    makeInTurn(snapshotDir, {{"x.bin", 5}, {"y.bin", 15}});
    waitForLoad([&] { view->tabButton(MediaType::photo)->click(); });
    EXPECT_EQ(names(), (std::vector<std::string>{"y.bin", "x.bin"}));
    waitForLoad([&] { view->tabButton(MediaType::all)->click(); });
    // The two folders are sorted as one list, not one after the other: 50, 40, 30, 20, then 15
    // from the snapshots, 10, and 5 from the snapshots.
    EXPECT_EQ(names(), (std::vector<std::string>{"d.bin", "e.bin", "a.bin", "c.bin", "y.bin", "b.bin", "x.bin"}));
    EXPECT_EQ(marks(), (std::vector<bool>{true, false, false, true}));
    rows[3]->trigger();  // ascending, still by size
    EXPECT_EQ(names(), (std::vector<std::string>{"x.bin", "b.bin", "y.bin", "c.bin", "a.bin", "e.bin", "d.bin"}));

    // Shown again: the marks start from date and ascending, and so does the list.
    view->hide();
    open();
    EXPECT_EQ(marks(), (std::vector<bool>{false, true, true, false}));
    // Both snapshots come last because they were made after the recordings had been loaded.
    EXPECT_EQ(names(), (std::vector<std::string>{"e.bin", "b.bin", "d.bin", "a.bin", "c.bin", "x.bin", "y.bin"}));
}

TEST_F(LibraryViewTest, CleaningThePhotoTabRemovesOnlySnapshotsAfterTheConfirmation) {
    makeFile(recordDir + "/rec.txt");
    makeFile(snapshotDir + "/one.txt");
    makeFile(snapshotDir + "/two.txt");
    open();
    // Cleaning acts on the chosen tab, so the tab is chosen first; the recording is there to show
    // that the other folder is left alone.
    waitForLoad([&] { view->tabButton(MediaType::photo)->click(); });
    view->cleanButton()->click();
    EXPECT_TRUE(model.showCleanAllConfirmation());
    QMessageBox* box = view->confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), Resources::text("clean_library"));
    EXPECT_EQ(box->informativeText(), Resources::text("clean_library_tips"));
    QAbstractButton* cancel = nullptr;
    QAbstractButton* destroy = nullptr;
    // Buttons are found by role, since their order in a message box depends on the platform's
    // style.
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::RejectRole) cancel = button;
        if (box->buttonRole(button) == QMessageBox::DestructiveRole) destroy = button;
    }
    ASSERT_TRUE(cancel && destroy);
    EXPECT_EQ(destroy->text(), Resources::text("delete_all_filses"));
    // Its texts start where its buttons start.
    ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
    // The left edge of whichever button stands first, in the box's coordinates.
    const int buttons = std::min(destroy->mapTo(box, QPoint()).x(), cancel->mapTo(box, QPoint()).x());
    int texts = 0;
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->isVisible() && (label->text().contains(Resources::text("clean_library")) ||
                                   label->text() == Resources::text("clean_library_tips"))) {
            // Compares where the label's contents begin, not the label itself, so that its margins
            // count. Two pixels of difference are allowed.
            EXPECT_LE(std::abs(label->mapTo(box, label->contentsRect().topLeft()).x() - buttons), 2)
                << label->text().toStdString();
            ++texts;
        }
    // Both texts must have been compared; without this count a label that was not found would pass
    // unnoticed.
    EXPECT_EQ(texts, 2);
    cancel->click();
    ASSERT_TRUE(waitUntil([&] { return !model.showCleanAllConfirmation(); }));
    // Cancelling has taken the question back and left the files, so the second round starts from
    // the same folder.
    EXPECT_TRUE(exists(snapshotDir + "/one.txt"));

    view->cleanButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->confirmation() != nullptr; }));
    for (QAbstractButton* button : view->confirmation()->buttons())
        if (view->confirmation()->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
    ASSERT_TRUE(waitUntil([&] { return !model.showCleanAllConfirmation(); }));
    EXPECT_FALSE(exists(snapshotDir + "/one.txt"));
    EXPECT_FALSE(exists(snapshotDir + "/two.txt"));
    EXPECT_TRUE(exists(recordDir + "/rec.txt"));
    EXPECT_EQ(count(), "0 file");
}

TEST_F(LibraryViewTest, TheConfirmationOpensOnCancelAndReturnDeletesNothing) {
    makeFile(snapshotDir + "/kept.txt");
    open();
    view->cleanButton()->click();
    QMessageBox* box = view->confirmation();
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
    // The key press below goes to the focused widget, so the box is activated and given time to
    // set one.
    box->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return box->focusWidget() != nullptr; }));
    auto* focused = qobject_cast<QAbstractButton*>(box->focusWidget());
    ASSERT_TRUE(focused);
    EXPECT_EQ(box->buttonRole(focused), QMessageBox::RejectRole);
    // Focus and default button have to agree, so that Return means Cancel by either way.
    EXPECT_EQ(box->defaultButton(), focused);
    QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !model.showCleanAllConfirmation(); }));
    EXPECT_TRUE(exists(snapshotDir + "/kept.txt"));
    EXPECT_EQ(count(), "1 file");
}

TEST_F(LibraryViewTest, TheMenuDeletesWithoutAskingAndPreviewsThroughTheRoute) {
    makePicture(snapshotDir + "/a.png", Qt::green);
    makePicture(snapshotDir + "/b.png", Qt::blue);
    open();
    ASSERT_EQ(model.mediaItems().size(), 2u);
    // A copy, to compare with after the list has changed.
    const std::string first = *model.mediaItems()[0]->url;
    openMenuOf(0);
    EXPECT_TRUE(model.mediaItems()[0]->showOp());
    view->itemMenu()->previewAction()->trigger();
    // The entry was noted while the route made its window, which proves the order and not just the
    // final value.
    EXPECT_EQ(routeOpenings, std::vector<std::string>{first});  // written before the window was made
    EXPECT_EQ(sharedPreviewPath(), first);
    // Closing the menu writes false to the item's flag; the flag closes it too.
    view->itemMenu()->close();
    EXPECT_FALSE(model.mediaItems()[0]->showOp());
    // The flag works in both directions: setting it opens the menu without a click, clearing it
    // closes the menu.
    model.mediaItems()[0]->setShowOp(true);
    ASSERT_TRUE(waitUntil([&] { return view->itemMenu() != nullptr; }));
    model.mediaItems()[0]->setShowOp(false);
    // A closed menu may be hidden for a while before it is deleted, so either state counts as
    // closed.
    EXPECT_TRUE(waitUntil([&] { return view->itemMenu() == nullptr || !view->itemMenu()->isVisible(); }));

    openMenuOf(1);
    // Copied before the deletion, which takes the item out of the list.
    const std::string second = *model.mediaItems()[1]->url;
    view->itemMenu()->deleteAction()->trigger();
    // Deleting one item asks nothing, unlike cleaning the library.
    EXPECT_EQ(view->confirmation(), nullptr);
    EXPECT_EQ(model.mediaItems().size(), 1u);
    EXPECT_FALSE(exists(second));
    EXPECT_EQ(count(), "1 file");
}

TEST_F(LibraryViewTest, TheItemMenuOpensAboveItsMoreButtonAndLetsAClickBesideItThrough) {
    makePicture(snapshotDir + "/a.png", Qt::green);
    makePicture(snapshotDir + "/b.png", Qt::blue);
    open();
    ASSERT_EQ(model.mediaItems().size(), 2u);
    const QRect more = LibraryItemDelegate::moreButtonRect(cell(0));
    // Worked out again at each call, because the window is moved between the checks while `more`
    // stays the same within the viewport.
    const auto moreGlobal = [&] { return QRect(viewport()->mapToGlobal(more.topLeft()), more.size()); };
    // At the top of the screen there is no room above the first row: the menu opens below.
    view->move(0, 0);
    openMenuOf(0);
    ASSERT_TRUE(view->itemMenu()->isVisible());
    EXPECT_GT(view->itemMenu()->geometry().top(), moreGlobal().bottom());
    view->itemMenu()->close();
    // Waits until the menu is gone, not just hidden: openMenuOf() stops at the first menu it sees
    // and would take the old one for the new.
    ASSERT_TRUE(waitUntil([&] { return view->itemMenu() == nullptr; }));

    view->move(0, 200);  // room above the first row
    openMenuOf(0);
    ASSERT_TRUE(view->itemMenu()->isVisible());
    const QRect menu = view->itemMenu()->geometry();
    EXPECT_LT(menu.bottom(), moreGlobal().top());
    // Together with the line above: the menu ends above the button, at most 8 pixels away.
    EXPECT_GE(menu.bottom(), moreGlobal().top() - 8);
    // One pixel is allowed because the centre of a rectangle is rounded to whole pixels.
    EXPECT_LE(std::abs(menu.center().x() - moreGlobal().center().x()), 1);

    // A click on the other picture closes the menu and selects that picture, at once.
    auto other = model.mediaItems()[1];
    velorin::testing::windowClick(viewport(), thumbnailCentre(1));
    EXPECT_TRUE(waitUntil([&] { return view->itemMenu() == nullptr || !view->itemMenu()->isVisible(); }));
    EXPECT_FALSE(model.mediaItems()[0]->showOp());
    // One click did both: it closed the menu and also reached the picture under it.
    EXPECT_TRUE(other->selected());

    // A click on the more button only closes the menu.
    openMenuOf(0);
    velorin::testing::windowClick(viewport(), more.center());
    // Gives a menu that would open again a little later the chance to do so before the check.
    QApplication::processEvents();
    EXPECT_FALSE(model.mediaItems()[0]->showOp());
    EXPECT_TRUE(view->itemMenu() == nullptr || !view->itemMenu()->isVisible());
}

TEST_F(LibraryViewTest, ShowInFinderAsksTheFileManagerForTheFile) {
    const std::string log = home.path() + "/gdbus.log";
    const std::string script = home.path() + "/gdbus";
    // A program that writes its arguments to a file, one to a line. It writes under another name
    // and renames at the end, so once the log exists it is complete and the wait below cannot read
    // half of it.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << log << ".part'\nmv '" << log << ".part' '" << log << "'\n";
    ::chmod(script.c_str(), 0755);
    // /bin/false does nothing but fail, so no real file manager is started by the test.
    desktop::setPrograms({script, "/bin/false"});
    makeFile(snapshotDir + "/my shot.txt");
    open();
    openMenuOf(0);
    view->itemMenu()->showInFinderAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return exists(log); }, 5000));
    const std::string args = test::readFile(log);
    EXPECT_NE(args.find("org.freedesktop.FileManager1.ShowItems"), std::string::npos) << args;
    // The files are passed as an array of URIs in text form, here with a single entry.
    EXPECT_NE(args.find("['" + desktop::fileUri(snapshotDir + "/my shot.txt") + "']"), std::string::npos) << args;
    // The space in the name has to arrive as %20; checked on its own, so that it does not rest on
    // fileUri() alone.
    EXPECT_NE(args.find("my%20shot.txt"), std::string::npos);
    // The programs are set outside the fixture and would otherwise stay in force for the next
    // test.
    desktop::setPrograms({});
}

TEST_F(LibraryViewTest, AClickTogglesTheSelectionAndTheBorderOutlastsThePointer) {
    makePicture(snapshotDir + "/a.png", Qt::green, {480, 270});
    open();
    const QRect frame = LibraryItemDelegate::thumbnailRect(cell(0));
    // The middle of the top edge, away from the corners, where the outline is drawn if there is
    // one.
    const QPoint edge(frame.left() + frame.width() / 2, frame.top());  // on the outline's path
    // Grabs the view anew at each call, so it sees the state of that moment. The tolerance of 40
    // allows for the outline blending with the picture.
    const auto outlined = [&] { return velorin::testing::near(pixel(grabImage(viewport()), edge), QD_Color::qd_brand(), 40); };
    EXPECT_FALSE(outlined());
    auto item = model.mediaItems()[0];
    velorin::testing::mouseMove(viewport(), frame.center(), Qt::NoButton);
    EXPECT_TRUE(item->hover());
    EXPECT_TRUE(outlined());
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, frame.center());
    EXPECT_TRUE(item->selected());
    // Takes hovering away as a reason for the outline; what is left must come from the selection.
    velorin::testing::mouseLeave(viewport());
    EXPECT_FALSE(item->hover());
    EXPECT_TRUE(outlined());  // selected
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, frame.center());
    EXPECT_FALSE(item->selected());
    // The pointer has to leave again, since hovering alone would keep the outline and hide that
    // the selection is gone.
    velorin::testing::mouseLeave(viewport());
    EXPECT_FALSE(outlined());
}

TEST_F(LibraryViewTest, TheMoreButtonShowsOnlyWhileThePointerIsOverTheThumbnail) {
    // A bright yellow, so that the dark plate stands out: red is about 250 on the picture and
    // below 120 on the plate.
    makePicture(snapshotDir + "/a.png", QColor(250, 250, 0), {480, 270});
    open();
    const QRect more = LibraryItemDelegate::moreButtonRect(cell(0));
    const QPoint background(more.left() + 2, more.center().y());  // the button's dark plate
    const auto plate = [&] { return pixel(grabImage(viewport()), background); };
    EXPECT_TRUE(velorin::testing::near(plate(), QColor(250, 250, 0), 30));  // the picture itself
    velorin::testing::mouseMove(viewport(), LibraryItemDelegate::thumbnailRect(cell(0)).center(), Qt::NoButton);
    EXPECT_LT(plate().red(), 120);
    // Hovering follows the thumbnail, not the viewport: a point inside the grid but beside the
    // picture ends it.
    velorin::testing::mouseMove(viewport(), {2, 2}, Qt::NoButton);  // off the thumbnail, still in the grid
    EXPECT_FALSE(model.mediaItems()[0]->hover());
    EXPECT_TRUE(velorin::testing::near(plate(), QColor(250, 250, 0), 30));
}

TEST_F(LibraryViewTest, ReopeningStartsAgainFromTabAllDateAscendingAndNoSelection) {
    makeFile(recordDir + "/a.txt");
    makeFile(snapshotDir + "/b.txt");
    open();
    // Moves tab, sort key, direction and selection away from their starting values, so that the
    // checks after reopening cannot pass by chance.
    waitForLoad([&] { view->tabButton(MediaType::video)->click(); });
    view->sortMenu()->actions()[0]->trigger();
    view->sortMenu()->actions()[4]->trigger();
    model.mediaItems()[0]->setSelected(true);
    view->backButton()->click();
    EXPECT_EQ(presented, std::vector<bool>{false});
    // The back button reports through the callback; the test then hides the view itself, and
    // hiding is what empties the list.
    view->hide();
    EXPECT_TRUE(model.mediaItems().empty());
    // One file, from the video tab, although the list is already empty.
    EXPECT_EQ(count(), "1 file");  // the totals keep their last values

    open();
    EXPECT_EQ(view->chosenTab(), MediaType::all);
    EXPECT_EQ(view->slideOffsetX(), -82);
    EXPECT_EQ(view->slideWidth(), 20);
    EXPECT_EQ(view->sortType(), SortType::date);
    EXPECT_FALSE(view->sortDes());
    ASSERT_EQ(model.mediaItems().size(), 2u);
    for (const auto& item : model.mediaItems()) EXPECT_FALSE(item->selected());
}

TEST_F(LibraryViewTest, PicturesAreDecodedOffTheGuiThread) {
    for (int i = 0; i < 6; ++i) makePicture(snapshotDir + "/p" + std::to_string(i) + ".png", Qt::green, {960, 540});
    makeMovie(recordDir + "/clip.mp4", "red");
    open();
    // The movie's place is looked up by name, as its position depends on the creation times.
    const auto listed = names();
    const int movie = int(std::find(listed.begin(), listed.end(), "clip.mp4") - listed.begin());
    // A missing name gives an index equal to the size, which stops the test here instead of
    // reading past the list.
    ASSERT_LT(movie, int(listed.size()));
    // The last row that is not the movie. Of seven rows that is 6, or 5 if the movie itself stands
    // at 6.
    const int lastPicture = movie == int(listed.size()) - 1 ? movie - 1 : int(listed.size()) - 1;
    // Once the last picture is on screen, decoding has taken place and the loader's threads can be
    // asked for.
    ASSERT_TRUE(waitUntil([&] {
        return velorin::testing::near(pixel(grabImage(viewport()), thumbnailCentre(lastPicture)), Qt::green, 30);
    }));
    const auto threads = view->grid()->loader()->decodeThreads();
    // Without at least one recorded thread the next check would hold for no reason.
    EXPECT_FALSE(threads.empty());
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    // The movie's cell shows its first picture, read from its thumbnail.
    EXPECT_TRUE(velorin::testing::near(pixel(grabImage(viewport()), thumbnailCentre(movie)), QColor(254, 0, 0), 40));
}

TEST_F(LibraryViewTest, TheRowsAreCentredAndReachAcrossTheViewAtEveryWidth) {
    for (int i = 0; i < 12; ++i) makePicture(snapshotDir + "/" + std::to_string(100 + i) + ".png", Qt::darkCyan);
    open();
    // The default window, the library screenshots' width, a maximised 1920 one.
    for (const int width : {1074, 1280, 1600, 1920}) {
        // Names the width in the message of a failed check.
        SCOPED_TRACE(width);
        view->resize(width, 760);
        // The new width changes the layout, so the cells are measured after it has settled.
        settle();
        const auto inView = [&](int row) {
            return LibraryItemDelegate::thumbnailRect(cell(row)).translated(viewport()->mapTo(view.get(), QPoint()));
        };
        // Ends as the index of the last cell in the first row: cells count as long as their top
        // matches that of cell 0. Five to a row gives 4.
        int last = 0;
        while (last + 1 < 12 && inView(last + 1).top() == inView(0).top()) ++last;
        // QRect::right() is the last pixel inside the rectangle, hence the 1 taken off. A right
        // edge of 1053 in a width of 1074 leaves 20 pixels free.
        const int leading = inView(0).left(), trailing = width - inView(last).right() - 1;
        // The scroll bar stands in the trailing side; apart from it the sides match.
        const int bar = view->grid()->verticalScrollBar()->isVisible() ? view->grid()->verticalScrollBar()->width() : 0;
        // The scroll bar may take its width from one side; 4 more pixels allow for rounding.
        EXPECT_LE(std::abs(leading - trailing), bar + 4) << leading << " / " << trailing;
        // No side keeps room for a whole further column.
        EXPECT_LT(leading, LibraryGrid::kSideMargin + LibraryItemDelegate::kCell.width()) << leading;
        // `last` counts from 0, so one more is the number of columns.
        EXPECT_GE(last + 1, LibraryGrid::kColumns);
    }
}

TEST_F(LibraryViewTest, CellsWithoutAPictureShowTheirPlaceholder) {
    makeMovie(recordDir + "/whole.mp4", "red");
    {
        // Half of a movie's bytes: it has the name of a movie but gives no picture.
        const auto bytes = test::readFile(recordDir + "/whole.mp4");
        std::ofstream(recordDir + "/half.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    // The whole movie goes, which leaves the two files without a picture.
    fs::remove(recordDir + "/whole.mp4");
    makeFile(snapshotDir + "/notes.txt");
    open();
    ASSERT_EQ(model.mediaItems().size(), 2u);
    // One image serves both rows. Their order does not matter, as both must show the same colour.
    const QImage shot = grabImage(viewport());
    for (int row = 0; row < 2; ++row)
        EXPECT_TRUE(velorin::testing::near(pixel(shot, thumbnailCentre(row)), QD_Color::qd_black_3(), 2)) << row;
}

}  // namespace
}  // namespace velorin::ui::testing
