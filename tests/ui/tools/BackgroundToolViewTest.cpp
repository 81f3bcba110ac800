// SPDX-License-Identifier: GPL-3.0-or-later
// The background panel offscreen: frames and close marks of the cells, the
// click that a hidden mark lets through, the add button and its menu with the
// file import and the five routes, a refused import's message, registrations
// over hide and show, and pictures of files (HEIC and WebP too) loaded off
// the GUI thread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <QFileDialog>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "core/AppFolders.h"
#include "core/NotificationDefines.h"
#include "platform/dispatch/RunLoop.h"
#include "support/MovieMaker.h"
#include "support/PictureFiles.h"
#include "support/TempHome.h"
#include "tests/ui/support/UiTestSupport.h"
#include "tests/ui/tools/models/ToolModelSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/tools/BackgroundToolView.h"
#include "ui/tools/DialogFileChooser.h"
#include "ui/tools/HexColour.h"
#include "ui/widgets/Labels.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;

// This process's threads, and those of them in an open() now (the
// syscall's number first in the thread's syscall file).
std::vector<std::string> threadSyscalls() {
    std::vector<std::string> calls;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::string call;
        std::ifstream(task.path() / "syscall") >> call;
        calls.push_back(call);
    }
    return calls;
}
std::size_t threadCount() { return threadSyscalls().size(); }
std::size_t threadsInOpen() {
    const std::string open = std::to_string(SYS_open), openat = std::to_string(SYS_openat);
    std::size_t n = 0;
    for (const auto& call : threadSyscalls()) n += call == open || call == openat;
    return n;
}
using ui::BackgroundToolView;
using ui::CellGrid;

class BackgroundToolViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::fillBackground(&column, ui::QD_Color::qd_black_1());
        view = new BackgroundToolView(&model, &column, [this](const QString& route) { routes.push_back(route); });
        model.setFileChooser(chooser);
        column.resize(208, 700);
        view->resize(208, 700);
    }
    void show() {
        column.show();
        view->show();
        drainMain();
    }
    // The picture's colour in the middle of a cell, once its picture arrived.
    QColor cellColour(CellGrid* grid, int index, QPointF offset = {}) {
        return pixel(grabImage(grid), (grid->cellRect(index).center() + offset).toPoint());
    }
    QPointF at(CellGrid* grid, int index, QPointF offset = {}) { return grid->cellRect(index).center() + offset; }
    void hover(CellGrid* grid, QPointF point) { mouseMove(grid, point, Qt::NoButton); }
    void click(CellGrid* grid, QPointF point) {
        mousePress(grid, point);
        mouseRelease(grid, point);
    }
    bool framed(CellGrid* grid, int index) {
        // The band between the picture's edge and the frame's: 1 point inside the frame.
        const QRectF cell = grid->cellRect(index);
        return near(pixel(grabImage(grid), QPoint(int(cell.center().x()), int(cell.top()) + 1)),
                    ui::QD_Color::qd_brand(), 30);
    }
    std::string localPicture(const std::string& name, test::Bgra colour) {
        const std::string path = AppFolders::backgroundFolder() + "/" + name;
        EXPECT_TRUE(test::writeFlatPicture(path, 320, 180, colour));
        return path;
    }
    // Until the listing has delivered `count` local pictures and the grid has
    // grown to hold them.
    bool waitForLocal(std::size_t count) {
        auto* grid = view->backgroundGrid();
        return dispatch::RunLoop::runUntil([&] { return view->backgroundCells().size() >= 10 + count; },
                                           std::chrono::seconds(5)) &&
               waitUntil([&] { return grid->height() >= grid->heightForWidth(grid->width()); });
    }

    test::TempHome home;
    OwnAdjustService own;
    std::shared_ptr<FakeChooser> chooser = std::make_shared<FakeChooser>();
    BackgroundToolViewModel model{own.service, chooser};
    QWidget column;
    BackgroundToolView* view = nullptr;
    std::vector<QString> routes;
};

TEST_F(BackgroundToolViewTest, ToolFramesNeverOnTheOriginalEntry) {
    show();
    auto* grid = view->toolGrid();
    ASSERT_EQ(grid->count(), 4);
    model.bgToolItems()[0]->setSelected(true);  // never on in practice; still no frame
    EXPECT_FALSE(framed(grid, 0));
    hover(grid, at(grid, 0));
    EXPECT_FALSE(framed(grid, 0)) << "original, hovered";
    hover(grid, at(grid, 2));
    EXPECT_TRUE(framed(grid, 2)) << "blur, hovered";
    EXPECT_FALSE(framed(grid, 3));
    click(grid, at(grid, 3));
    EXPECT_TRUE(model.bgToolItems()[3]->selected());
    mouseLeave(grid);
    EXPECT_TRUE(framed(grid, 3)) << "remove, on";
    EXPECT_FALSE(framed(grid, 2));
}

TEST_F(BackgroundToolViewTest, EntriesWithoutAPictureGetNoCell) {
    show();
    auto items = model.bgItems();
    items[1]->thumbnailUrl.reset();
    model.setBgItems(items);
    EXPECT_EQ(view->backgroundGrid()->count(), 9);
    EXPECT_EQ(view->backgroundCells()[1], items[2]) << "the grid closes the gap";
    EXPECT_EQ(model.bgItems().size(), 10u) << "the entry stays listed";
    auto tools = model.bgToolItems();
    tools[1]->thumbnailUrl.reset();
    model.setBgToolItems(tools);
    EXPECT_EQ(view->toolGrid()->count(), 3);
}

TEST_F(BackgroundToolViewTest, CloseMarksOnlyOnALocalPictureUnderThePointer) {
    const auto mine = localPicture("mine.png", {0, 0, 255, 255});
    show();
    ASSERT_TRUE(waitForLocal(1));
    auto* grid = view->backgroundGrid();
    const QPointF corner(32, -14);  // the mark's centre from the cell's
    const QColor markColour = ui::QD_Color::qd_black_2();

    // A built-in picture: no mark; a click on its corner selects and deletes nothing.
    hover(grid, at(grid, 0, corner));
    EXPECT_TRUE(model.bgItems()[0]->hovered());
    EXPECT_FALSE(near(cellColour(grid, 0, corner), markColour, 3));
    click(grid, at(grid, 0, corner));
    EXPECT_TRUE(model.bgItems()[0]->selected());
    EXPECT_EQ(grid->count(), 11);

    // The local picture shows its mark only while hovered.
    hover(grid, at(grid, 10, {-30, 10}));
    EXPECT_FALSE(model.bgItems()[0]->hovered());
    EXPECT_TRUE(model.bgItems()[10]->hovered());
    EXPECT_TRUE(near(cellColour(grid, 10, corner + QPointF(-6, -6)), markColour, 3));
    // Two frames: the chosen one and the one under the pointer.
    EXPECT_TRUE(framed(grid, 0));
    EXPECT_TRUE(framed(grid, 10));
    mouseLeave(grid);
    EXPECT_FALSE(model.bgItems()[10]->hovered());
    EXPECT_FALSE(near(cellColour(grid, 10, corner + QPointF(-6, -6)), markColour, 3));
    EXPECT_TRUE(framed(grid, 0)) << "the choice keeps its frame";
    EXPECT_FALSE(framed(grid, 10));

    // A click on the visible mark removes the cell at once, and the files.
    hover(grid, at(grid, 10, corner));
    click(grid, at(grid, 10, corner));
    EXPECT_EQ(grid->count(), 10);
    EXPECT_FALSE(fs::exists(mine));
}

TEST_F(BackgroundToolViewTest, PicturesOfFilesArriveOffTheGuiThreadHeicAndWebpToo) {
    const std::string folder = AppFolders::backgroundFolder();
    localPicture("red.png", {0, 0, 255, 255});
    ASSERT_TRUE(
        test::writeFlatPicture(folder + "/green.heic", 320, 180, {0, 200, 0, 255}, imaging::ImageFileFormat::heic));
    ASSERT_TRUE(test::writeFlatWebp(folder + "/blue.webp", 320, 180, {255, 0, 0, 255}));
    show();
    ASSERT_TRUE(waitForLocal(3));
    auto* grid = view->backgroundGrid();
    std::map<std::string, QColor> expected{
        {"red.png", QColor(255, 0, 0)}, {"green.heic", QColor(0, 200, 0)}, {"blue.webp", QColor(0, 0, 255)}};
    for (int i = 10; i < 13; ++i) {
        const auto name = fs::path(*view->backgroundCells()[i]->url).filename().string();
        ASSERT_TRUE(expected.count(name)) << name;
        EXPECT_TRUE(waitUntil([&] { return near(cellColour(grid, i), expected[name], 12); }, 5000))
            << name << " " << cellColour(grid, i).name().toStdString();
    }
    // The built-in pictures too.
    EXPECT_TRUE(waitUntil([&] { return !near(cellColour(grid, 0), ui::QD_Color::qd_black_3(), 3); }, 5000));
    for (const auto& thread : view->thumbnails().decodeThreads()) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(BackgroundToolViewTest, TheAddMenuTogglesImportsAndOpensTheFiveRoutes) {
    show();
    auto* add = view->addButton();
    EXPECT_EQ(add->size(), QSize(202, 37));
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(view->showMoreBackground());
    ASSERT_TRUE(view->menu() && view->menu()->isVisible());
    // Above the button, centred on its top edge.
    const QRect addGlobal(add->mapToGlobal(QPoint(0, 0)), add->size());
    EXPECT_LT(view->menu()->geometry().bottom(), addGlobal.top());
    EXPECT_GE(view->menu()->geometry().bottom(), addGlobal.top() - 8);
    EXPECT_LE(std::abs(view->menu()->geometry().center().x() - addGlobal.center().x()), 1);

    // "local_media" runs the import panel; like every entry, it closes the
    // menu first.
    chooser->answer.reset();
    QTest::mouseClick(view->menuButton(0), Qt::LeftButton);
    EXPECT_EQ(chooser->asked.size(), 1u);
    EXPECT_FALSE(view->menu()->isVisible());
    EXPECT_FALSE(view->showMoreBackground());
    for (int i = 1; i < 6; ++i) {
        QTest::mouseClick(add, Qt::LeftButton);
        ASSERT_TRUE(view->menu()->isVisible()) << i;
        QTest::mouseClick(view->menuButton(i), Qt::LeftButton);
        EXPECT_FALSE(view->menu()->isVisible()) << i;
        EXPECT_FALSE(view->showMoreBackground()) << i;
    }
    EXPECT_EQ(routes, (std::vector<QString>{"Velorin://webbg", "Velorin://youtubeview", "Velorin://onlinevideoview",
                                            "Velorin://appscreenview", "Velorin://webbrowserbackgroundview"}));
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(view->showMoreBackground());

    // A press on the add button while the menu is open closes it, and is
    // not given to the button again.
    const QPoint onAdd = add->mapToGlobal(add->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, view->menu()->mapFromGlobal(QPointF(onAdd)), QPointF(onAdd),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->menu(), &press);
    EXPECT_FALSE(view->menu()->isVisible());
    EXPECT_FALSE(view->showMoreBackground());
    EXPECT_TRUE(view->menu()->testAttribute(Qt::WA_NoMouseReplay));
    // The button reopens it with the next click.
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_TRUE(view->menu()->isVisible());
    // Leaving the screen closes it; the panel comes back with it closed.
    view->hide();
    EXPECT_FALSE(view->showMoreBackground());
    view->show();
    EXPECT_FALSE(view->menu()->isVisible());
}

// A file that cannot be a background is refused before anything is copied:
// the message names the file and says why, and the folder, the list and the
// choice stay as they were.
TEST_F(BackgroundToolViewTest, AnUnusableFileIsRefusedWithItsReasonAndNothingIsAdded) {
    const std::string chosen = home.path() + "/chosen";
    fs::create_directories(chosen);
    auto bytesOf = [](const std::string& path) { return test::readFile(path); };
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(chosen + "/" + name, std::ios::binary) << bytes;
    };
    // A JPEG cut off in its picture data.
    ASSERT_TRUE(test::writePicture(chosen + "/whole.jpg", test::rampPicture(640, 360), imaging::ImageFileFormat::jpeg));
    const std::string jpeg = bytesOf(chosen + "/whole.jpg");
    write("corrupt.jpg", jpeg.substr(0, jpeg.size() * 3 / 5));
    // A PNG whose header claims 60000 x 60000, one of no bytes, a text.
    ASSERT_TRUE(test::writeFlatPicture(chosen + "/small.png", 16, 16, {0, 0, 255, 255}));
    test::writeDamagedPngs(chosen);
    // Movies: an empty one, and one cut inside its index; sound alone, in
    // an MP4 movie and in a file of its own; a movie of another kind; a
    // picture of a kind only FFmpeg reads.
    write("empty.mp4", "");
    ASSERT_TRUE(test::makeMovie(chosen + "/whole.mp4", {.seconds = 0.2}));
    write("cut.mp4", bytesOf(chosen + "/whole.mp4").substr(0, 600));
    for (const char* name : {"sound.mp4", "song.m4a"})
        ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a", "aac",
                                     "-f", "mp4", chosen + "/" + name}));
    ASSERT_TRUE(test::makeMovie(chosen + "/clip.mov", {.seconds = 0.2}));
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1", chosen + "/still.tiff"}));
    // Named pipes nobody writes to.
    ASSERT_EQ(mkfifo((chosen + "/pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((chosen + "/pipe.mp4").c_str(), 0600), 0);

    const std::pair<const char*, const char*> cases[] = {
        {"corrupt.jpg", "the picture is damaged and cannot be read."},
        {"huge.png", "the picture is 60000 × 60000 pixels, too large for a background."},
        {"empty.png", "the file is empty."},
        {"notes.png", "it is neither a picture nor an MP4 movie."},
        {"still.tiff", "it is neither a picture nor an MP4 movie."},
        {"empty.mp4", "the file is empty."},
        {"cut.mp4", "the movie cannot be played."},
        {"sound.mp4", "it holds sound only, and a background needs a picture."},
        {"song.m4a", "it holds sound only, and a background needs a picture."},
        {"clip.mov", "it is a movie, but of a kind that is not taken: MP4 movies (named .mp4) can be backgrounds."},
        {"missing.png", "the file cannot be read."},
        {"pipe.png", "the file cannot be read."},
        {"pipe.mp4", "the file cannot be read."},
    };
    show();
    model.appear();
    ASSERT_TRUE(waitForLocal(0));
    auto folder = [] {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(AppFolders::backgroundFolder(), ec))
            names.insert(entry.path().string());
        return names;
    };
    const auto filesBefore = folder();
    const auto listBefore = model.bgItems();
    Posts<BackgroundItemRef> choices{NotificationDefines::changeBackground};
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        chooser->answer = chosen + "/" + name;
        model.openImportPanel();
        ASSERT_TRUE(dispatch::RunLoop::runUntil([&] { return model.importsRunning() == 0; }, std::chrono::seconds(5)));
        drainMain();
        ASSERT_NE(view->refusalBox(), nullptr) << "no word";
        EXPECT_TRUE(view->refusalBox()->isVisible());
        const std::string text = view->refusalBox()->text().toStdString();
        EXPECT_TRUE(text.starts_with(std::string("“") + name + "” cannot be a background: ")) << text;
        EXPECT_NE(text.find(reason), std::string::npos) << text;
        EXPECT_EQ(folder(), filesBefore);
        EXPECT_EQ(model.bgItems(), listBefore);
        EXPECT_TRUE(choices.take().empty());
    }
    // No thread of this process was left in an open() of the pipes.
    EXPECT_EQ(threadsInOpen(), 0u);

    // A good picture after them is copied, listed and chosen as before; the
    // chosen item carries the picture the check decoded, for the still
    // loader. A JPEG is checked smaller than it is and carries none.
    const std::pair<const char*, bool> good[] = {{"small.png", true}, {"whole.jpg", false}};
    for (const auto& [name, carried] : good) {
        SCOPED_TRACE(name);
        chooser->answer = chosen + "/" + name;
        model.openImportPanel();
        ASSERT_TRUE(dispatch::RunLoop::runUntil([&] { return model.importsRunning() == 0; }, std::chrono::seconds(5)));
        drainMain();
        const auto posted = choices.take();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0]->checkedPicture != nullptr, carried);
        if (carried) {
            EXPECT_EQ(posted[0]->checkedPicture->width(), 16);
            EXPECT_EQ(posted[0]->checkedPicture->height(), 16);
        }
    }
    EXPECT_EQ(model.bgItems().size(), listBefore.size() + 2);
    // A pipe called .mp4 after them is refused at once, no thread left in open().
    chooser->answer = chosen + "/pipe.mp4";
    model.openImportPanel();
    ASSERT_TRUE(dispatch::RunLoop::runUntil([&] { return model.importsRunning() == 0; }, std::chrono::seconds(5)));
    std::printf("[ measure ] %zu threads, %zu of them in open()\n", threadCount(), threadsInOpen());
    EXPECT_EQ(threadsInOpen(), 0u);
}

TEST_F(BackgroundToolViewTest, AClickBesideTheOpenAddMenuClosesItAndChoosesWhatItLandedOn) {
    show();
    auto* grid = view->toolGrid();
    QTest::mouseClick(view->addButton(), Qt::LeftButton);
    ASSERT_TRUE(view->menu() && view->menu()->isVisible());
    windowClick(grid, at(grid, 3));
    EXPECT_FALSE(view->menu()->isVisible());
    EXPECT_FALSE(view->showMoreBackground());
    EXPECT_TRUE(model.bgToolItems()[3]->selected()) << "one click chose the tool";
}

TEST_F(BackgroundToolViewTest, TheAddButtonsGradientUnderThePointer) {
    show();
    auto* add = view->addButton();
    const QImage rest = grabImage(add);
    EXPECT_TRUE(near(pixel(rest, {1, 18}), ui::hexColour("00B6FB"), 10));
    EXPECT_TRUE(near(pixel(rest, {200, 18}), ui::hexColour("68166C"), 10));
    mouseEnter(add, {100, 18});
    const QImage hovered = grabImage(add);
    EXPECT_TRUE(near(pixel(hovered, {200, 18}), ui::hexColour("F641FF"), 10));
    mouseLeave(add);
    EXPECT_TRUE(near(pixel(grabImage(add), {200, 18}), ui::hexColour("68166C"), 10));
}

TEST_F(BackgroundToolViewTest, HideAndShowRebuildTheListWithOneRegistration) {
    localPicture("one.png", {10, 20, 30, 255});
    show();
    ASSERT_TRUE(waitForLocal(1));
    view->hide();
    view->show();
    EXPECT_EQ(view->backgroundCells().size(), 10u) << "built-in pictures first";
    ASSERT_TRUE(waitForLocal(1));
    Posts<BackgroundItemRef> chosen(NotificationDefines::changeBackground);
    auto posted = std::make_shared<BackgroundItem>();
    posted->url = home.path() + "/posted.png";
    posted->thumbnailUrl = posted->url;
    posted->local = true;
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::addBackground, posted);
    drainMain();
    EXPECT_EQ(chosen.take().size(), 1u) << "one add-background registration";
    EXPECT_EQ(view->backgroundCells().size(), 12u);
}

// The import's file dialog, as a person meets it.
TEST(DialogFileChooserTest, OpensAtHomeThenInTheFolderOfTheFileLastChosen) {
    test::TempHome home;
    const std::string pictures = home.path() + "/Pictures", elsewhere = home.path() + "/elsewhere";
    fs::create_directories(pictures);
    fs::create_directories(elsewhere);
    std::ofstream(pictures + "/sky.png") << "a picture";
    const auto working = fs::current_path();
    fs::current_path(elsewhere);
    ui::DialogFileChooser chooser(nullptr);
    const FileChooser::Request request{"Import", {"image/png"}};
    // Once the dialog is up: where it opened, then `step` answers it.
    QString opened;
    const auto whenOpen = [&opened](std::function<void(QFileDialog&)> step) {
        QTimer::singleShot(0, [&opened, step] {
            QFileDialog* found = waitForFileDialog();
            ASSERT_TRUE(found);
            opened = found->directory().absolutePath();
            step(*found);
        });
    };
    whenOpen([&](QFileDialog& d) {
        d.selectFile(QString::fromStdString(pictures + "/sky.png"));
        QMetaObject::invokeMethod(&d, "accept");
    });
    EXPECT_EQ(chooser.chooseFile(request), pictures + "/sky.png");
    EXPECT_EQ(opened.toStdString(), home.path());
    whenOpen([](QFileDialog& d) { d.reject(); });
    EXPECT_FALSE(chooser.chooseFile(request));
    EXPECT_EQ(opened.toStdString(), pictures);
    fs::current_path(working);
}

}  // namespace
}  // namespace velorin::testing
