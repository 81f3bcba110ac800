// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window offscreen, on a real settings database with the
// start-up settings and a stand-in folder chooser: its pages, pickers, folder
// rows and switch, and what each choice leaves in the database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/AppFolders.h"
#include "core/ConfigDb.h"
#include "core/SettingManager.h"
#include "platform/dispatch/Queue.h"
#include "tests/home/StartUpSettings.h"
#include "tests/support/TempHome.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"
#include "ui/settings/ChoicePicker.h"
#include "ui/settings/FolderDialog.h"
#include "ui/settings/FolderRow.h"
#include "ui/settings/SettingView.h"
#include "ui/widgets/QDButton.h"
#include "ui/widgets/ToggleSwitch.h"

using namespace velorin;
using velorin::testing::grabImage;
using velorin::testing::near;
using velorin::testing::pixel;
using velorin::ui::ChoicePicker;
using velorin::ui::QD_Color;
using velorin::ui::Resources;
using velorin::ui::SettingView;
using Page = velorin::ui::SettingView::Page;

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Each test starts from a fresh home whose database holds the start-up settings. A test acts on
// the window through its controls or its model, then compares three places: what the control
// shows, what SettingManager answers and what the database holds.
class SettingViewTest : public ::testing::Test {
protected:
    SettingViewTest() {
        dispatch::setMainThread();
        // `home` is a member and so is made before this body runs; the configuration folder is
        // asked for afterwards. Settings are filled in last, once the path leads to this test's
        // database.
        SettingManager::shareSettingManager().setConfigDbPath(AppFolders::configFolder() + "/ConfigData.sqlite3");
        velorin::testing::fillSettingsAsAtStartUp();
    }

    std::unique_ptr<SettingView> openView() {
        // Stands in for the folder dialog. It reads `chosen` at the moment of the click, so a test
        // can change the answer while the window is open.
        auto view = std::make_unique<SettingView>([this](const std::string&) {
            ++chooserRuns;
            return chosen;
        });
        view->show();
        return view;
    }

    static ChoicePicker* picker(SettingView& view, const char* name) {
        // Searches the page now showing, so showPage() has to come before asking for a picker of
        // another page. A wrong name or page is reported here and still returns null.
        auto* found = view.pageWidget()->findChild<ChoicePicker*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // What a person's choice of the entry at `index` sends.
    static void choose(ChoicePicker* p, int index) {
        // Setting the index from code does not emit activated(), which Qt keeps for a person's
        // choice, so it is emitted by hand. It is sent even when the index was already the current
        // one, as happens when someone picks the shown entry again.
        p->setCurrentIndex(index);
        Q_EMIT p->activated(index);
    }

    static Rows rows() {
        // Opens the file on a connection of its own, read-only, so the rows are what was really
        // written and not what ConfigDb may hold in memory. The rowid order makes two readings
        // comparable as whole lists.
        SQLite::Database file(ConfigDb::shared().path(), SQLite::OPEN_READONLY);
        SQLite::Statement st(file, "SELECT setting, value FROM Settings ORDER BY rowid");
        Rows all;
        while (st.executeStep()) all.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString());
        return all;
    }

    test::TempHome home;
    // Empty stands for a cancelled dialog, which is also the state each test begins with.
    std::optional<std::string> chosen;
    int chooserRuns = 0;
};

TEST_F(SettingViewTest, OpensOnTheShortcutPageWithGeneralHighlighted) {
    auto view = openView();
    EXPECT_EQ(view->width(), 640);
    EXPECT_EQ(view->page(), Page::general);
    EXPECT_EQ(view->pageWidget()->objectName(), "shortcutPage");
    // Showing the window loaded the model: the nine choice rows exist.
    EXPECT_EQ(rows().size(), 9u);

    // The size is checked before the pixel because the sample point is meaningful just for a 172
    // by 32 entry: the 140-wide box leaves 16 on either side, and x = 20 lies 4 inside it.
    auto highlightOf = [&](Page page) {
        auto* entry = view->navigationEntry(page);
        EXPECT_EQ(entry->size(), QSize(172, 32));
        const QImage image = grabImage(entry);
        return pixel(image, {20, 4});  // inside the 140-wide box (16 to 156), left of the text
    };
    EXPECT_TRUE(near(highlightOf(Page::general), QD_Color::qd_black_2()));
    EXPECT_TRUE(near(highlightOf(Page::record), QD_Color::qd_black_1()));
    EXPECT_TRUE(near(highlightOf(Page::snapshot), QD_Color::qd_black_1()));
    // Outside the box the column's own colour shows, selected or not.
    EXPECT_TRUE(near(pixel(grabImage(view->navigationEntry(Page::general)), {8, 16}), QD_Color::qd_black_1()));

    // A hovered entry is highlighted too, and only while the pointer is over it.
    auto* record = view->navigationEntry(Page::record);
    velorin::testing::mouseEnter(record, {50, 16});
    EXPECT_TRUE(record->hovered());
    EXPECT_TRUE(near(highlightOf(Page::record), QD_Color::qd_black_2()));
    velorin::testing::mouseLeave(record);
    EXPECT_TRUE(near(highlightOf(Page::record), QD_Color::qd_black_1()));
}

TEST_F(SettingViewTest, EveryPageIsWholeWithItsMarginsAtTheWindowsFirstSize) {
    // The window as its route makes it: sized once to its content.
    ui::Router::shared().setRoutes({ui::Route{"SettingView", QStringLiteral("settingview"), [this] {
                                                  return new SettingView([this](const std::string&) { return chosen; });
                                              }}});
    std::unique_ptr<QWidget> window(ui::Router::shared().open(QStringLiteral("Velorin://settingview")));
    // The router is shared by the whole process and the route's function captures this test, so
    // the routes are cleared as soon as the window is made.
    ui::Router::shared().setRoutes({});
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QSize first = window->size();
    auto* view = static_cast<SettingView*>(ui::Router::content(window.get()));
    // General comes twice: once as the page the window was sized with, and once after the other
    // two, to show that coming back does not resize anything either.
    for (const Page page : {Page::general, Page::record, Page::snapshot, Page::general}) {
        view->showPage(page);
        // Lets the layout settle after the page change; the heights and positions below would
        // otherwise be those from before it.
        QApplication::processEvents();
        SCOPED_TRACE(view->pageWidget()->objectName().toStdString());
        EXPECT_EQ(window->size(), first);
        // A page given less height than its size hint would have its rows squeezed or cut.
        EXPECT_GE(view->pageWidget()->height(), view->pageWidget()->sizeHint().height());
        // The lowest control keeps the page's margin above the window's edge.
        int lowest = 0;
        // Finds the bottom edge of the lowest visible control in window coordinates, since
        // controls may sit in nested parents. In a window 500 high it may reach 480 at most.
        for (auto* control : view->pageWidget()->findChildren<QWidget*>())
            if (control->isVisible()) lowest = std::max(lowest, control->mapTo(window.get(), QPoint(0, control->height())).y());
        EXPECT_LE(lowest, first.height() - 20);
    }
}

TEST_F(SettingViewTest, LetterPickersWriteTheLetterPosition) {
    auto view = openView();
    auto* stop = picker(*view, "stop_record");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->currentText(), "R");
    // The picker counts from 0 and the model from 1, while the database keeps the letter: index 25
    // becomes selection 26 and is stored as "Z".
    choose(stop, 25);
    EXPECT_EQ(view->model().recordStopSelection(), 26);
    EXPECT_EQ(SettingManager::shareSettingManager().recordStopShortcut(), "Z");
    EXPECT_EQ(ConfigDb::shared().query("RecordStopShortcutt"), "Z");

    auto* start = picker(*view, "reocrd");
    choose(start, 0);
    EXPECT_EQ(view->model().recordStartSelection(), 1);
    EXPECT_EQ(ConfigDb::shared().query("RecordStartShortcutt"), "A");

    // The shown entry chosen again writes again.
    ConfigDb::shared().set("RecordStartShortcutt", "changed elsewhere");
    // The index is already 0, so setCurrentIndex() changes nothing and activated() alone carries
    // the choice. A picker that listened for index changes would leave the foreign value in the
    // row.
    choose(start, 0);
    EXPECT_EQ(ConfigDb::shared().query("RecordStartShortcutt"), "A");

    // The model's changes are shown without being sent back.
    QSignalSpy echoed(picker(*view, "snapshot"), &ChoicePicker::currentIndexChanged);
    ConfigDb::shared().set("SnapshotStartShortcutt", "T");
    // Selection 5 is the fifth letter, E. The picker has to show it without emitting
    // currentIndexChanged, or the model's own change would come back to it as if a person had made
    // it.
    view->model().setSnapshotStartSelection(5);
    EXPECT_EQ(picker(*view, "snapshot")->currentText(), "E");
    EXPECT_EQ(echoed.count(), 0);
}

TEST_F(SettingViewTest, EveryPickerListsItsEntriesWithTagsAtItsSize) {
    QStringList letters;
    std::vector<int> positions;
    for (char c = 'A'; c <= 'Z'; ++c) {
        letters << QString(QLatin1Char(c));
        // The tag is the letter's place in the alphabet: 'A' is 65 and gives 1, 'Z' is 90 and
        // gives 26.
        positions.push_back(c - 64);
    }
    const QStringList delays = {Resources::text("immediate"), Resources::text("three_second"),
                                Resources::text("five_second")};
    struct Case {
        Page page;
        const char* name;
        QStringList texts;
        std::vector<int> tags;
        QSize size;
        QString shown;  // with the start-up settings
    };
    // The texts a person reads and the tags the model works with are checked side by side, in
    // order, since a shift between the two lists would store a different choice from the one
    // shown.
    const std::vector<Case> cases = {
        {Page::general, "reocrd", letters, positions, {50, 32}, "W"},
        {Page::general, "stop_record", letters, positions, {50, 32}, "R"},
        {Page::general, "snapshot", letters, positions, {50, 32}, "T"},
        {Page::record, "recordResolution",
         {Resources::text("720P"), Resources::text("1080P"), Resources::text("4K")}, {1, 2, 3}, {180, 32},
         Resources::text("720P")},
        {Page::record, "recordFormat", {"mp4", "mov"}, {1, 2}, {180, 32}, "mp4"},
        {Page::record, "recordDelay", delays, {1, 2, 3}, {238, 32}, delays[0]},
        {Page::snapshot, "snapshotFormat", {"png", "jpeg", "heic"}, {1, 2, 3}, {180, 32}, "png"},
        {Page::snapshot, "snapshotDelay", delays, {1, 2, 3}, {238, 32}, delays[0]},
    };
    auto view = openView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->showPage(c.page);
        auto* p = picker(*view, c.name);
        ASSERT_TRUE(p);
        QStringList texts;
        for (int i = 0; i < p->count(); ++i) texts << p->itemText(i);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(p->tags(), c.tags);
        EXPECT_EQ(p->size(), c.size);
        EXPECT_EQ(p->currentText(), c.shown);
    }
    // The record page's choices reach SettingManager and the rows.
    view->showPage(Page::record);
    // The numbers are zero-based indices, so 2 is the third entry, "4K". For the delays the row
    // holds the seconds and not the tag: index 1 is stored as "3" and index 2 as "5".
    choose(picker(*view, "recordResolution"), 2);
    choose(picker(*view, "recordFormat"), 1);
    choose(picker(*view, "recordDelay"), 1);
    view->showPage(Page::snapshot);
    choose(picker(*view, "snapshotFormat"), 2);
    choose(picker(*view, "snapshotDelay"), 2);
    auto& db = ConfigDb::shared();
    EXPECT_EQ(db.query("RecordResolution"), "4K");
    EXPECT_EQ(db.query("RecordFormat"), "mov");
    EXPECT_EQ(db.query("RecordDelay"), "3");
    EXPECT_EQ(db.query("SnapshotFormat"), "heic");
    EXPECT_EQ(db.query("SnapshotDelay"), "5");
    EXPECT_EQ(SettingManager::shareSettingManager().recordResolution(), "4K");
}

// The words over each delay picker say what it counts down to: a recording
// starts at once and counts down only before a paused one goes on, a
// snapshot counts down before it is taken.
TEST_F(SettingViewTest, EachDelayIsLabelledWithWhatItCountsDownTo) {
    auto view = openView();
    const std::pair<Page, const char*> cases[] = {{Page::record, "recordDelay"}, {Page::snapshot, "snapshotDelay"}};
    QStringList labels;
    for (const auto& [page, name] : cases) {
        SCOPED_TRACE(name);
        view->showPage(page);
        // The geometry compared below is valid after the page has been laid out.
        QApplication::processEvents();
        auto* delay = picker(*view, name);
        ASSERT_TRUE(delay);
        // The label just above the picker.
        QLabel* above = nullptr;
        // Skips hidden labels and those reaching below the picker's top, then keeps the one whose
        // bottom edge is lowest, which is the nearest above. geometry() is relative to the parent,
        // so the comparison relies on labels and picker sharing one.
        for (auto* label : view->pageWidget()->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->geometry().bottom() > delay->geometry().top()) continue;
            if (!above || label->geometry().bottom() > above->geometry().bottom()) above = label;
        }
        ASSERT_TRUE(above);
        EXPECT_GE(above->width(), above->sizeHint().width()) << "the words are cut";
        labels << above->text();
    }
    EXPECT_EQ(labels, QStringList({Resources::text("record_resume_delay"), Resources::text("recording_delay_settting")}));
    // The line before compares with the resource by its key; this one pins the words themselves,
    // so an edit of the resource that changes the meaning is noticed too.
    EXPECT_EQ(labels[0], "Countdown before a paused recording resumes");
}

TEST_F(SettingViewTest, TheSoundSwitchTurnsTheShutterSoundOff) {
    auto view = openView();
    view->showPage(Page::snapshot);
    auto* toggle = view->pageWidget()->findChild<ui::ToggleSwitch*>("snapshotSound");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->size(), QSize(37, 18));
    EXPECT_TRUE(toggle->isChecked());
    QImage on = grabImage(toggle);
    // The switch is 37 wide, so its centre is near x = 18. The knob moved 9 right is sampled at
    // 27, and the point at x = 5 shows the track beside it.
    EXPECT_TRUE(near(pixel(on, {27, 9}), QD_Color::qd_white(), 4));  // knob 9 right of the centre
    EXPECT_TRUE(near(pixel(on, {5, 9}), QD_Color::qd_brand(), 4));

    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(18, 9));
    EXPECT_FALSE(view->model().snapshotSound());
    EXPECT_FALSE(toggle->isChecked());
    // The offset has its end value straight after the click, so the image can be taken without
    // waiting. 18 less 9 puts the knob at x = 9, and the track is now sampled on the right, at 31.
    EXPECT_DOUBLE_EQ(toggle->knobOffset(), -9);
    QImage off = grabImage(toggle);
    EXPECT_TRUE(near(pixel(off, {9, 9}), QD_Color::qd_white(), 4));  // knob 9 left
    EXPECT_TRUE(near(pixel(off, {31, 9}), QD_Color::qd_white_3(), 4));
    EXPECT_EQ(SettingManager::shareSettingManager().snapshotSound(), "close");
    EXPECT_EQ(ConfigDb::shared().query("SnapshotSound"), "close");

    // The second click checks the way back, so the switch is seen to toggle and not just to turn
    // off.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(18, 9));
    EXPECT_EQ(ConfigDb::shared().query("SnapshotSound"), "open");
    EXPECT_TRUE(toggle->isChecked());
}

TEST_F(SettingViewTest, FolderRowsShowTheFolderAndItsButtonChoosesAnother) {
    auto view = openView();
    view->showPage(Page::record);
    auto* row = view->pageWidget()->findChild<ui::FolderRow*>("recordFolder");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->pathBox()->size(), QSize(390, 28));
    // No folder has been chosen yet, so the box shows the default videos folder. The check after
    // the cancelled dialog confirms that it comes from no stored row.
    EXPECT_EQ(row->pathBox()->path().toStdString(), AppFolders::videosFolder());

    // Cancelled: nothing changes, nothing is written.
    QTest::mouseClick(row->button(), Qt::LeftButton);
    EXPECT_EQ(chooserRuns, 1);
    EXPECT_FALSE(ConfigDb::shared().exists("RecordDir"));

    // Long enough that it cannot fit in the box, and ending in words that can be looked for after
    // the middle has been left out.
    chosen = home.path() + "/a folder with a name much longer than the box of three hundred and ninety points";
    QTest::mouseClick(row->button(), Qt::LeftButton);
    EXPECT_EQ(row->pathBox()->path().toStdString(), *chosen);
    EXPECT_EQ(ConfigDb::shared().query("RecordDir"), *chosen);
    EXPECT_EQ(SettingManager::shareSettingManager().recordDir(), *chosen);
    // The long path loses its middle to an ellipsis: its start and the
    // folder's name show, and the text ends short of the box's right inset.
    const QString shown = row->pathBox()->shownPath();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(home.path()).left(8))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("ninety points")) << shown.toStdString();
    // The box is 390 wide and 16 of that is kept free of text, so the shortened path may measure
    // 374 at most.
    EXPECT_LE(row->pathBox()->fontMetrics().horizontalAdvance(shown), 390 - 16);
    const QImage box = grabImage(row->pathBox());
    // Counts the pixels in a range of columns that differ from the box's background by more than
    // the tolerance, which is to say those the text has touched. Columns 340 to 381 must have
    // some, showing that the text uses the room it has, and 384 to 387 none.
    const auto textPixelsIn = [&](int from, int to) {
        int count = 0;
        for (int x = from; x <= to; ++x)
            for (int y = 0; y < box.height(); ++y) count += !near(pixel(box, {x, y}), QD_Color::qd_black_2(), 24);
        return count;
    };
    EXPECT_GT(textPixelsIn(340, 381), 0);
    EXPECT_EQ(textPixelsIn(384, 387), 0) << "the text runs into the box's edge";
    // A path that fits shows whole.
    chosen = home.path();
    // With a short path the same row must go back to showing it unshortened, with no ellipsis left
    // from the long one.
    QTest::mouseClick(row->button(), Qt::LeftButton);
    EXPECT_EQ(row->pathBox()->shownPath().toStdString(), home.path());

    view->showPage(Page::snapshot);
    auto* snapshots = view->pageWidget()->findChild<ui::FolderRow*>("snapshotFolder");
    ASSERT_TRUE(snapshots);
    chosen = home.path();
    QTest::mouseClick(snapshots->button(), Qt::LeftButton);
    EXPECT_EQ(ConfigDb::shared().query("SnapshotDir"), home.path());

    // An empty folder text shows the empty box.
    view->model().setSnapshotFolder("");
    EXPECT_TRUE(snapshots->pathBox()->path().isEmpty());
    EXPECT_TRUE(near(pixel(grabImage(snapshots->pathBox()), {195, 14}), QD_Color::qd_black_2()));
}

TEST_F(SettingViewTest, SwitchingPagesChangesNothingAndASecondWindowShowsTheChange) {
    auto view = openView();
    // Taken after the window has loaded its model, so whatever opening it wrote is already
    // included and a later difference must come from switching pages.
    const Rows loaded = rows();
    const auto before = std::make_tuple(view->model().recordResolutionSelection(), view->model().snapshotSound(),
                                        view->model().recordStopSelection());
    // Uses real clicks on the navigation entries. Pages are left and entered again in a different
    // order, because rebuilding or refilling a picker could send its value back as a choice.
    for (Page page : {Page::record, Page::snapshot, Page::general, Page::snapshot, Page::record}) {
        QTest::mouseClick(view->navigationEntry(page), Qt::LeftButton);
        EXPECT_EQ(view->page(), page);
    }
    EXPECT_EQ(rows(), loaded);
    EXPECT_EQ(std::make_tuple(view->model().recordResolutionSelection(), view->model().snapshotSound(),
                              view->model().recordStopSelection()),
              before);

    choose(picker(*view, "recordResolution"), 1);
    view->showPage(Page::general);
    choose(picker(*view, "stop_record"), 25);
    view->close();
    // The first window is destroyed before the second is made, so the second can know of the
    // changes through the kept settings alone.
    view.reset();

    auto second = openView();
    EXPECT_EQ(picker(*second, "stop_record")->currentText(), "Z");
    second->showPage(Page::record);
    // Index 1 carries tag 2, which is what is compared here. The database holds "1080", without
    // the P of the text shown in the picker.
    EXPECT_EQ(picker(*second, "recordResolution")->currentData().toInt(), 2);
    EXPECT_EQ(ConfigDb::shared().query("RecordResolution"), "1080");
}

// The line under the pages says a change could not be kept while the model
// says so, and goes with its word.
TEST_F(SettingViewTest, AChangeThatCouldNotBeKeptIsSaidUnderThePages) {
    auto view = openView();
    QLabel* notice = view->keepNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isHidden());
    // The notice is set on the model directly, so the test needs no database that really fails to
    // write.
    view->model().setKeepNotice("not kept: database or disk is full");
    EXPECT_FALSE(notice->isHidden());
    // Followed by what it means and how to keep the change.
    EXPECT_EQ(notice->text(),
              QStringLiteral("not kept: database or disk is full ") + ui::Resources::text("setting_not_kept_help"));
    // Both positions are mapped into the view first, since y values taken from different parents
    // could not be compared.
    EXPECT_GT(notice->mapTo(view.get(), QPoint(0, 0)).y(), view->pageWidget()->mapTo(view.get(), QPoint(0, 0)).y());
    view->model().setKeepNotice({});
    EXPECT_TRUE(notice->isHidden());
}

// Escape closes the window from any page, whichever control has the focus,
// and changes no setting.
TEST_F(SettingViewTest, EscapeClosesTheWindowAndChangesNothing) {
    // Escape closes the window, so each page needs one of its own.
    for (Page page : {Page::general, Page::record, Page::snapshot}) {
        SCOPED_TRACE(static_cast<int>(page));
        auto view = openView();
        view->activateWindow();
        // A widget receives the keyboard focus once its window is active, so setFocus() below
        // depends on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->showPage(page);
        const Rows loaded = rows();
        // A picker is a demanding place for the focus, because a combo box has uses of its own for
        // keys. The test shows that Escape still reaches the window from there.
        auto* focused = view->pageWidget()->findChild<ChoicePicker*>();
        ASSERT_NE(focused, nullptr);
        focused->setFocus();
        QTest::keyClick(focused, Qt::Key_Escape);
        // The window is closed but not deleted; the unique_ptr still owns it, so it can be asked.
        EXPECT_FALSE(view->isVisible());
        EXPECT_EQ(rows(), loaded);
    }
}

}  // namespace

namespace {

TEST(FolderDialogTest, AsksForOneFolderWithAnOpenButtonAndAnswersItsPath) {
    test::TempHome home;
    const std::string folder = home.path() + "/Chosen";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directory_symlink(folder, home.path() + "/link");

    bool checked = false;
    // The chooser blocks in the dialog's own event loop until it is answered. The checks are
    // therefore queued beforehand and run inside that loop, and reject() at their end lets the
    // call return.
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = velorin::testing::waitForFileDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Open");
        EXPECT_TRUE(dialog->isModal());
        dialog->reject();
        checked = true;
    });
    EXPECT_FALSE(ui::chooseFolderWithDialog(nullptr));
    // A failed ASSERT inside the lambda leaves the lambda but not the test. The flag, set on its
    // last line, shows that the checks ran through to the end.
    EXPECT_TRUE(checked);

    // A chosen link answers the folder it leads to.
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = velorin::testing::waitForFileDialog();
        ASSERT_TRUE(dialog);
        dialog->selectFile(QString::fromStdString(home.path() + "/link"));
        // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(ui::chooseFolderWithDialog(nullptr), folder);
}

TEST(FolderDialogTest, OpensAtTheShownFolderOrTheNearestAboveItAndNeverInTheWorkingDirectory) {
    test::TempHome home;
    const std::string chosen = home.path() + "/Chosen", elsewhere = home.path() + "/elsewhere";
    std::filesystem::create_directories(chosen);
    std::filesystem::create_directories(elsewhere);
    const auto working = std::filesystem::current_path();
    // Moves the working directory to a folder that no case expects. A dialog falling back to it,
    // or resolving "relative/folder" against it, would then open somewhere visibly wrong.
    std::filesystem::current_path(elsewhere);
    // For "Chosen/not/made/yet" the three missing parts are dropped and Chosen is left. For a
    // missing folder directly under the root nothing but the root would remain, and the home is
    // opened instead, as it is for an empty or a relative path.
    const struct {
        std::string shown;
        std::string opens;
    } cases[] = {
        {"", home.path()},
        {chosen, chosen},
        {chosen + "/not/made/yet", chosen},  // a folder made at the first recording
        {"/velorin-no-such-folder", home.path()},
        {"relative/folder", home.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        QString opened;
        QTimer::singleShot(0, [&] {
            QFileDialog* dialog = velorin::testing::waitForFileDialog();
            ASSERT_TRUE(dialog);
            // Copied out before the dialog is rejected and compared after the call has returned,
            // when the dialog may no longer exist.
            opened = dialog->directory().absolutePath();
            dialog->reject();
        });
        EXPECT_FALSE(ui::chooseFolderWithDialog(nullptr, c.shown));
        EXPECT_EQ(opened.toStdString(), c.opens);
    }
    // The working directory belongs to the whole process. It is put back before the temporary
    // home, which contains the current one, is destroyed at the end of the test.
    std::filesystem::current_path(working);
}

}  // namespace
