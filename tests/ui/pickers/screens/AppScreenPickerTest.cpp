// SPDX-License-Identifier: GPL-3.0-or-later
// The window and display picker as a person sees it, on the program's own X
// server with openbox: test windows of known colours and names, the picker
// opened through its route, thumbnails read back from the grid's pixels, a
// pick reaching the real controller's background; the Desktop in the camera
// picture without any window or menu of ours.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QMenu>
#include <QScrollArea>
#include <QTest>

#include <set>

#include "core/NotificationDefines.h"
#include "platform/notify/NotificationCenter.h"
#include "sources/capture/CaptureType.h"
#include "tests/home/ComposedFrames.h"
#include "tests/ui/shell/ShellFixture.h"
#include "tests/ui/support/Screenshot.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Router.h"
#include "ui/pickers/AppScreenView.h"
#include "ui/widgets/QtImage.h"
#include "BuildPaths.h"
// Last: it removes Xlib's macros.
#include "tests/support/XvfbSession.h"

namespace velorin::testing {
namespace {

using ui::AppScreenView;
using ui::QD_Color;

// Every add-screen notification posted while it lives, with the item's mark then.
struct AddScreenCatcher {
    std::vector<std::pair<AppScreenItemRef, bool>> posted;
    notify::Token token = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::addScreen, nullptr, [this](const notify::Notification& note) {
            if (auto item = std::any_cast<AppScreenItemRef>(&note.object)) posted.push_back({*item, (*item)->capture()});
        });
    ~AddScreenCatcher() { notify::NotificationCenter::defaultCenter().removeObserver(token); }
};

class AppScreenPickerTest : public ShellFixture {
protected:
    void SetUp() override {
        if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
        ShellFixture::SetUp();
        startModel();
        ASSERT_TRUE(x.attach(getenv("DISPLAY")));
    }
    void TearDown() override {
        if (!screenshotsAvailable()) return;
        for (auto w : windows) XDestroyWindow(x.display(), w);
        XSync(x.display(), 0);
        ShellFixture::TearDown();
    }
    unsigned long window(const XvfbSession::WindowLook& look) {
        windows.push_back(x.createWindow(look));
        return windows.back();
    }
    AppScreenView* openPicker() {
        QWidget* w = ui::Router::shared().open(QStringLiteral("Velorin://appscreenview"));
        return w ? qobject_cast<AppScreenView*>(ui::Router::content(w)) : nullptr;
    }
    static AppScreenItemRef item(const AppScreenView& view, uint32_t windowID) {
        for (const auto& i : view.appscreenVM()->appScreenItems())
            if (i->windowID == windowID) return i;
        return nullptr;
    }
    static ui::QDButton* cell(const AppScreenView& view, uint32_t windowID) {
        const auto& items = view.appscreenVM()->appScreenItems();
        for (std::size_t i = 0; i < items.size() && i < view.cells().size(); ++i)
            if (items[i]->windowID == windowID) return view.cells()[i];
        return nullptr;
    }
    // The picture area of a cell: above the name.
    static QRect pictureArea(QWidget* cell) {
        return QRect(0, 0, cell->width(), cell->height() - cell->fontMetrics().height() - 4);
    }

    XvfbSession x;
    std::vector<unsigned long> windows;
};

TEST_F(AppScreenPickerTest, OpeningListsTheDesktopAndEveryWindowWithItsNameAndPicture) {
    const auto red = window({60, 420, 300, 200, 0xE02020, "RedApp"});
    const auto green = window({420, 420, 200, 260, 0x20C040});
    auto* view = openPicker();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), QSize(700, 400));
    EXPECT_EQ(view->window()->windowTitle(), ui::Resources::text("AppScreenView"));
    const auto own = static_cast<uint32_t>(view->window()->winId());
    ASSERT_TRUE(waitUntil([&] { return item(*view, 666666) && item(*view, red) && item(*view, green) && item(*view, own); },
                          8000));
    EXPECT_EQ(item(*view, 666666)->appName, "Desktop");
    EXPECT_EQ(item(*view, red)->appName, "RedApp");
    EXPECT_EQ(item(*view, green)->appName, "");
    for (const auto& i : view->appscreenVM()->appScreenItems())
        EXPECT_EQ(std::count_if(view->appscreenVM()->appScreenItems().begin(),
                                view->appscreenVM()->appScreenItems().end(),
                                [&](const auto& other) { return other->windowID == i->windowID; }),
                  1);
    ASSERT_EQ(view->cells().size(), view->appscreenVM()->appScreenItems().size());
    auto* redCell = cell(*view, red);
    ASSERT_NE(redCell, nullptr);
    EXPECT_EQ(redCell->size(), QSize(160, 106));
    EXPECT_EQ(redCell->accessibleName(), ui::Resources::text("app feed"));
    EXPECT_TRUE(near(pixel(grabImage(redCell), pictureArea(redCell).center()), QColor(0xE0, 0x20, 0x20), 16));
    auto* greenCell = cell(*view, green);
    EXPECT_TRUE(near(pixel(grabImage(greenCell), pictureArea(greenCell).center()), QColor(0x20, 0xC0, 0x40), 16));
    saveScreenshot(view->window(), QStringLiteral("appscreen-picker"));

    // Closed and opened again: a new list, filled anew, without duplicates.
    view->window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto blue = window({700, 420, 160, 160, 0x2040E0, "BlueApp"});
    auto* again = openPicker();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->appscreenVM()->appScreenItems().empty());
    ASSERT_TRUE(waitUntil([&] { return item(*again, red) && item(*again, blue) && item(*again, 666666); }, 8000));
    QTest::qWait(300);
    std::set<uint32_t> ids;
    for (const auto& i : again->appscreenVM()->appScreenItems()) EXPECT_TRUE(ids.insert(i->windowID).second);
}

TEST_F(AppScreenPickerTest, APickPostsItMarkedClosesAndTheControllerShowsThatWindow) {
    AddScreenCatcher catcher;
    const auto red = window({100, 450, 400, 300, 0xE02020, "RedApp"});
    auto* view = openPicker();
    ASSERT_NE(view, nullptr);
    QPointer<QWidget> pickerWindow = view->window();
    ASSERT_TRUE(waitUntil([&] { return cell(*view, red) != nullptr; }, 8000));
    auto picked = item(*view, red);
    QTest::mouseClick(cell(*view, red), Qt::LeftButton);
    ASSERT_EQ(catcher.posted.size(), 1u);
    EXPECT_EQ(catcher.posted[0].first, picked);
    EXPECT_TRUE(catcher.posted[0].second);
    EXPECT_TRUE(waitUntil([&] { return !pickerWindow || !pickerWindow->isVisible(); }));
    // The window's picture becomes the background.
    ASSERT_TRUE(waitUntil([&] {
        const auto frame = model->backgroundFrame();
        if (!frame) return false;
        const uint8_t* p = frame->data() + frame->rowBytes() * (frame->height() / 2) + 4 * (frame->width() / 2);
        return std::abs(p[2] - 0xE0) < 16 && std::abs(p[1] - 0x20) < 16 && std::abs(p[0] - 0x20) < 16;
    }, 8000));
}

TEST_F(AppScreenPickerTest, PickingMarksOneItemAndAPickOfTheChosenOneUnmarksIt) {
    AddScreenCatcher catcher;
    auto model = std::make_shared<ui::AppScreenViewModel>();
    AppScreenView view(model, QStringLiteral("app feed"));
    std::vector<AppScreenItemRef> items;
    for (uint32_t id : {11u, 12u, 13u}) {
        model->updateWindowItem(id, nullptr);
        items.push_back(model->appScreenItems().back());
    }
    items[0]->setCapture(true);
    items[1]->setCapture(true);
    view.selectItem(items[2]);
    EXPECT_FALSE(items[0]->capture());  // only the first other chosen one
    EXPECT_TRUE(items[1]->capture());
    EXPECT_TRUE(items[2]->capture());
    view.selectItem(items[2]);
    ASSERT_EQ(catcher.posted.size(), 2u);
    EXPECT_TRUE(catcher.posted[0].second);
    EXPECT_FALSE(catcher.posted[1].second);
    EXPECT_FALSE(items[2]->capture());
}

TEST_F(AppScreenPickerTest, WidePicturesFillTallOnesFitMoreThanFourWrapAndTheHoverOutlineComesAndGoes) {
    const auto wide = window({0, 60, 1600, 900, 0xE02020, "Wide"});
    const auto tall = window({700, 60, 600, 900, 0x2040E0, "Tall"});
    for (int i = 0; i < 3; ++i) window({20 + 30 * i, 100 + 30 * i, 200, 150, 0x808080, "More"});
    auto* view = openPicker();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->cells().size() >= 6 && cell(*view, wide) && cell(*view, tall); }, 8000));
    QTest::qWait(200);
    auto* wideCell = cell(*view, wide);
    auto* tallCell = cell(*view, tall);
    const QRect area = pictureArea(wideCell);
    const QImage widePicture = grabImage(wideCell);
    // Covering: red up to the rounded corners' inside, at every side.
    for (QPoint p : {QPoint(area.left() + 3, area.center().y()), QPoint(area.right() - 3, area.center().y()),
                     QPoint(area.center().x(), area.top() + 3), QPoint(area.center().x(), area.bottom() - 3)})
        EXPECT_TRUE(near(pixel(widePicture, p), QColor(0xE0, 0x20, 0x20), 16)) << p.x() << "," << p.y();
    // Fitted: blue in the middle, empty bands beside it.
    const QImage tallPicture = grabImage(tallCell);
    EXPECT_TRUE(near(pixel(tallPicture, area.center()), QColor(0x20, 0x40, 0xE0), 16));
    EXPECT_TRUE(near(pixel(tallPicture, {area.left() + 6, area.center().y()}), QD_Color::qd_black_1(), 8));
    EXPECT_TRUE(near(pixel(tallPicture, {area.right() - 6, area.center().y()}), QD_Color::qd_black_1(), 8));

    // Four to a row.
    int rows = 0;
    for (auto* c : view->cells()) {
        int row, column, rs, cs;
        view->grid()->getItemPosition(view->grid()->indexOf(c), &row, &column, &rs, &cs);
        EXPECT_LT(column, 4);
        rows = std::max(rows, row + 1);
    }
    EXPECT_GE(rows, 2);

    // The outline while hovered.
    const QPoint edge(1, area.center().y());
    EXPECT_FALSE(near(pixel(grabImage(tallCell), edge), QD_Color::qd_brand(), 24));
    mouseEnter(tallCell, QPointF(20, 20));
    EXPECT_TRUE(near(pixel(grabImage(tallCell), edge), QD_Color::qd_brand(), 24));
    mouseLeave(tallCell);
    EXPECT_FALSE(near(pixel(grabImage(tallCell), edge), QD_Color::qd_brand(), 24));
}

// Windows of other programs that draw themselves only when their program
// gets to it, overlapping one another: the parts hidden by the one above are
// not in a window's off-screen picture until its program has drawn them.
// No tile shows such a picture; each shows its placeholder until the whole
// window is in.
TEST_F(AppScreenPickerTest, CoveredWindowsShowTheirPictureOnlyOnceItIsWhole) {
    struct Painted {
        unsigned long id;
        QColor colour;
    };
    std::vector<Painted> painted;
    const uint32_t colours[] = {0xE02020, 0x20C040, 0x2040E0};
    for (int i = 0; i < 3; ++i) {
        const unsigned long id = x.createForeignWindow(
            VELORIN_FOREIGN_WINDOW, {80 + 200 * i, 380 + 60 * i, 360, 240, colours[i], "Painter"}, true);
        ASSERT_NE(id, 0u);
        painted.push_back({id, QColor::fromRgb(colours[i])});
    }
    auto* view = openPicker();
    ASSERT_NE(view, nullptr);
    // The two covered ones wait for their programs: listed, with the
    // placeholder and no picture.
    const auto placeholder = [&](unsigned long id) {
        auto* c = cell(*view, id);
        return c && near(pixel(grabImage(c), pictureArea(c).center()), QD_Color::qd_black_3(), 8);
    };
    ASSERT_TRUE(waitUntil([&] { return placeholder(painted[0].id) && placeholder(painted[1].id); }, 8000))
        << "no placeholder while a covered window's picture was not whole";
    saveImage(grabImage(view), QStringLiteral("appscreen-picker-covered-waiting"));
    for (int i = 0; i < 2; ++i) {
        const auto waiting = item(*view, painted[i].id);
        EXPECT_TRUE(waiting && !waiting->backgroundFrame()) << "window " << painted[i].id << " showed a picture";
    }

    // Once their programs draw, every picture a tile is given, as it comes,
    // is wholly its window's colour.
    for (const auto& p : painted) x.releaseDrawing(p.id);
    const auto wrongPixels = [](const QImage& picture, const QColor& colour) {
        int wrong = 0;
        for (int row = 0; row < picture.height(); ++row)
            for (int column = 0; column < picture.width(); ++column)
                wrong += !near(picture.pixelColor(column, row), colour, 24);
        return wrong;
    };
    std::map<unsigned long, int> worst;
    const bool all = waitUntil(
        [&] {
            bool every = true;
            for (const auto& p : painted) {
                const auto i = item(*view, p.id);
                if (!i || !i->backgroundFrame()) {
                    every = false;
                    continue;
                }
                worst[p.id] = std::max(worst[p.id], wrongPixels(ui::qtImage(i->backgroundFrame()), p.colour));
            }
            return every;
        },
        8000);
    ASSERT_TRUE(all) << "not every window got its picture";
    QApplication::processEvents();
    saveScreenshot(view->window(), QStringLiteral("appscreen-picker-covered"));
    for (const auto& p : painted) {
        EXPECT_EQ(worst[p.id], 0) << "window " << p.id << " showed a picture that was not whole";
        auto* c = cell(*view, p.id);
        EXPECT_TRUE(near(pixel(grabImage(c), pictureArea(c).center()), p.colour, 16));
    }
}

// A Qt window of ours, framed by openbox, and a Qt menu of ours (a popup
// that bypasses the window manager, on Qt's own X connection) over another
// program's window: with the Desktop as the background, the camera picture
// shows that window's pixels where ours are, and nothing of ours.
TEST_F(AppScreenPickerTest, TheDesktopInTheCameraPictureShowsNoWindowOrMenuOfOurs) {
    constexpr uint32_t kTest = 0xC83CB4;
    ASSERT_TRUE(x.createForeignWindow(VELORIN_FOREIGN_WINDOW, {40, 40, 1500, 900, kTest, "Other"}));
    QWidget main;
    main.setWindowTitle(QStringLiteral("Ours"));
    main.setStyleSheet(QStringLiteral("background: #2040E0;"));
    main.setAttribute(Qt::WA_StyledBackground);
    main.setGeometry(300, 200, 400, 260);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QMenu menu;
    for (const char* entry : {"Photo", "Movie", "Web page", "Window"}) menu.addAction(QString::fromUtf8(entry));
    menu.popup(QPoint(900, 300));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::qWait(200);
    const auto box = x.outerFrame(main.winId());
    const QRect frame(box.x, box.y, box.width, box.height), popup = menu.geometry();
    ASSERT_GT(main.geometry().y() - frame.y(), 8) << "openbox gave our window no title bar";
    const QRect screen(0, 0, DisplayWidth(x.display(), 0), DisplayHeight(x.display(), 0));
    EXPECT_FALSE(saveScreenArea(&main, screen, QStringLiteral("desktop-with-ours")).isEmpty());

    auto camera = std::make_shared<ComposedFrames>(model->layer());
    model->frameRoad()->addOutput(FrameRoad::Place::extensionSink, camera);
    auto desktop = std::make_shared<AppScreenItem>();
    desktop->windowID = kWholeDisplayWindowID;
    desktop->setCapture(true);
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::addScreen, desktop);
    // The display fills the picture: screen to layout space (1280 x 720) is a scale.
    const double sx = 1280.0 / screen.width(), sy = 720.0 / screen.height();
    const auto showsOnly = [&](const QRect& r) {
        return camera->showsOnly(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy, kTest);
    };
    ASSERT_TRUE(waitUntil([&] { return showsOnly(QRect(1100, 500, 300, 300)); }, 8000)) << "no Desktop background";
    QTest::qWait(200);
    EXPECT_TRUE(showsOnly(frame)) << "our window or its title bar shows";
    EXPECT_TRUE(showsOnly(popup)) << "our menu shows";
    EXPECT_TRUE(menu.isVisible());
    {
        std::lock_guard lock(camera->mutex);
        ASSERT_TRUE(camera->last);
        EXPECT_EQ(camera->last->width() * screen.height(), camera->last->height() * screen.width());
        const QImage picture(camera->last->baseAddress(), camera->last->width(), camera->last->height(),
                             static_cast<qsizetype>(camera->last->bytesPerRow()), QImage::Format_RGB32);
        EXPECT_FALSE(saveImage(picture.copy(), QStringLiteral("desktop-camera-picture")).isEmpty());
    }
    menu.hide();
    model->stopAllBackgrounds();
}

}  // namespace
}  // namespace velorin::testing
