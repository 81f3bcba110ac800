// SPDX-License-Identifier: GPL-3.0-or-later
// The floating camera window: its registration in the shared scene data (set
// on showing, isPresent cleared by the close, the delegates only by the
// model's own withdrawal, never a newer model's), the window it adopts, the
// pictures it draws, the background it gets from the composition, the close
// button under the pointer, the move of the window by a held press, and the
// toolbar's button that opens such a window, closes it and brings it back.
#include <gtest/gtest.h>

#include <QCursor>
#include <QTest>
#include <QWindow>

#include "core/NotificationDefines.h"
#include "home/ShareScenesData.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/support/MovieMaker.h"
#include "tests/support/PictureFiles.h"
#include "tests/ui/home/HomeViewFixture.h"
#include "ui/base/Router.h"
#include "ui/home/DragCamView.h"
#include "ui/home/HomeToolbar.h"
#include "ui/home/models/DragCameraViewModel.h"
#include "ui/shell/RouteTable.h"
#include "ui/widgets/QDButton.h"

namespace velorin::testing {
namespace {

using ui::DragCameraViewModel;
using ui::DragCamView;

const QColor kRed(220, 30, 30), kBlue(30, 40, 220), kGreen(30, 200, 60), kYellow(230, 220, 40);

class DragCamViewTest : public HomeViewFixture {
protected:
    void TearDown() override {
        HomeViewFixture::TearDown();  // closes every window
        EXPECT_FALSE(ShareScenesData::shared().isPresent()) << "a window left its registration behind";
    }
    static ShareScenesData& shared() { return ShareScenesData::shared(); }
    // The open floating windows.
    static std::vector<DragCamView*> floatingViews() {
        std::vector<DragCamView*> views;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* view = qobject_cast<DragCamView*>(ui::Router::content(w)); view && w->isVisible())
                views.push_back(view);
        return views;
    }
    // The background element of the composed picture, none when the
    // composition has no background.
    media::PixelBufferRef composedBackground() const {
        for (const auto& element : model->layer()->snapshotElements())
            if (element.type() == ElementType::background) return element.buffer();
        return nullptr;
    }
    static media::PixelBufferRef windowBackground(const DragCameraViewModel& window) {
        return window.backgroundFrame() ? window.backgroundFrame()->pixelBuffer() : nullptr;
    }
    static bool delegatesAre(const std::shared_ptr<DragCameraViewModel>& model) {
        auto camera = shared().cameraOutputDelegate();
        auto background = shared().backgroundOutputDelegate();
        return camera.get() == static_cast<CameraFrameOutputDelegate*>(model.get()) &&
               background.get() == static_cast<BackgroundFrameOutputDelegate*>(model.get());
    }
};

TEST_F(DragCamViewTest, TheCloseClearsIsPresentAndPicturesArriveUntilTheModelWithdraws) {
    auto model = DragCameraViewModel::create();
    auto* view = new DragCamView(model);
    view->show();
    ASSERT_TRUE(shared().isPresent()) << "showing registers at once";
    ASSERT_TRUE(delegatesAre(model));
    EXPECT_EQ(view->size(), DragCamView::kInitialSize);

    // The window's close: no longer present, the pictures still come.
    model->windowWillClose();
    EXPECT_FALSE(shared().isPresent());
    auto frame = solid({64, 36}, kRed);
    if (auto camera = shared().cameraOutputDelegate()) camera->frameOutputWithFrame(frame);
    EXPECT_EQ(model->cameraFrame(), frame);

    // The withdrawal stops them; the last picture stays with the model.
    view->hide();
    EXPECT_EQ(shared().cameraOutputDelegate(), nullptr);
    EXPECT_EQ(shared().backgroundOutputDelegate(), nullptr);
    EXPECT_EQ(model->cameraFrame(), frame);
    delete view;
}

TEST_F(DragCamViewTest, ANewerWindowKeepsItsRegistrationWhenAnOlderOneWithdraws) {
    auto first = DragCameraViewModel::create();
    auto second = DragCameraViewModel::create();
    first->present();
    second->present();
    ASSERT_TRUE(delegatesAre(second));

    // The older window's late withdrawal and its end leave the newer alone.
    first->dismiss();
    EXPECT_TRUE(delegatesAre(second));
    EXPECT_TRUE(shared().isPresent());
    first.reset();
    EXPECT_TRUE(delegatesAre(second));
    EXPECT_TRUE(shared().isPresent());

    // A model that goes while registered takes its registration with it.
    std::weak_ptr<DragCameraViewModel> gone = second;
    second.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(shared().cameraOutputDelegate(), nullptr);
    EXPECT_FALSE(shared().isPresent());
}

TEST_F(DragCamViewTest, OnlyAWindowTitledExactlyDragcamviewIsAdoptedAndStyled) {
    auto model = DragCameraViewModel::create();
    for (const char* title : {"Dragcamview", "dragcamview ", "floating", ""}) {
        QWidget other;
        other.setWindowTitle(QString::fromLatin1(title));
        other.show();
        model->windowBecameKey(other.windowHandle());
        EXPECT_EQ(model->dragCamWindow(), nullptr) << title;
    }

    // The route's window, as the application opens it, found when it takes
    // the focus (the pointer elsewhere).
    QCursor::setPos(1200, 900);
    QWidget* window = ui::Router::shared().open(QStringLiteral("Velorin://dragcamview"));
    ASSERT_NE(window, nullptr);
    auto* view = qobject_cast<DragCamView*>(ui::Router::content(window));
    ASSERT_NE(view, nullptr);
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return view->dragcamVM()->dragCamWindow() == window; }));
    QApplication::processEvents();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(view->closeButton()->isVisible());

    // Adopting it again changes nothing of its look.
    const auto flags = window->windowFlags();
    view->dragcamVM()->windowBecameKey(window->windowHandle());
    QApplication::processEvents();
    EXPECT_EQ(window->windowFlags(), flags);
    EXPECT_TRUE(window->isVisible());

    // The pointer over the view shows the close button, leaving hides it; the
    // button closes the window, which takes its registration with it.
    mouseEnter(view, {100, 100});
    ASSERT_TRUE(waitUntil([&] { return view->closeButton()->isVisible(); }));
    mouseLeave(view);
    ASSERT_TRUE(waitUntil([&] { return !view->closeButton()->isVisible(); }));
    mouseEnter(view, {100, 100});
    ASSERT_TRUE(waitUntil([&] { return view->closeButton()->isVisible(); }));
    QPointer<QWidget> watched = window;
    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    EXPECT_FALSE(shared().isPresent());
    EXPECT_EQ(shared().cameraOutputDelegate(), nullptr);
}

TEST_F(DragCamViewTest, TheBackgroundFillsUnmirroredAndTheCameraIsMirroredCoveringOrFittedAtTheTop) {
    shared().setFrameSize(1280, 720);
    auto model = DragCameraViewModel::create();
    DragCamView view(model);
    view.show();
    // Background: green on the left, yellow on the right, never mirrored.
    model->backgroundFrameOutputWithFrame(halves({640, 480}, kGreen, kYellow));

    struct Case {
        const char* name;
        QSize camera;
        // x (in 320 x 180) and the colour expected there; y = 90.
        std::vector<std::pair<int, QColor>> probes;
    };
    const Case cases[] = {
        // Wider than high: covers the window, cut at the bottom; red left,
        // blue right in the picture, so blue shows on the left.
        {"landscape", {1920, 1080}, {{20, kBlue}, {150, kBlue}, {170, kRed}, {300, kRed}}},
        // Higher than wide: fitted, 101 wide in the middle and full height,
        // the background beside it on both sides.
        {"portrait", {1080, 1920}, {{20, kGreen}, {100, kGreen}, {130, kBlue}, {190, kRed}, {220, kYellow}, {300, kYellow}}},
        // Square: 180 x 180 in the middle.
        {"square", {720, 720}, {{50, kGreen}, {90, kBlue}, {230, kRed}, {280, kYellow}}},
    };
    for (const auto& c : cases) {
        if (auto camera = shared().cameraOutputDelegate()) camera->frameOutputWithFrame(halves(c.camera, kRed, kBlue));
        const QImage shot = grabImage(&view);
        for (const auto& [x, colour] : c.probes)
            EXPECT_TRUE(near(pixel(shot, {x, 90}), colour, 12))
                << c.name << " at " << x << ": " << pixel(shot, {x, 90}).name().toStdString();
    }
}

// The window's pictures keep the shape of the frame that goes out, as large
// as the window allows and centred: a 4:3 camera's whole frame, in a window
// of any shape, with the window clear around it; the box follows the frame.
TEST_F(DragCamViewTest, ThePicturesKeepTheShapeOfTheFrameThatGoesOut) {
    shared().setFrameSize(1280, 960);
    auto model = DragCameraViewModel::create();
    DragCamView view(model);
    view.show();
    model->backgroundFrameOutputWithFrame(halves({640, 480}, kGreen, kYellow));
    if (auto camera = shared().cameraOutputDelegate()) camera->frameOutputWithFrame(halves({640, 480}, kRed, kBlue));
    const auto clear = [](const QImage& shot, QPoint at) { return qAlpha(shot.pixel(at)) == 0; };
    struct Case {
        const char* name;
        QSize window;
        QRect box;  // where the 4:3 picture lies
    };
    const Case cases[] = {
        {"the first size", {320, 180}, {40, 0, 240, 180}},
        {"tall", {320, 600}, {0, 180, 320, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.resize(c.window);
        EXPECT_EQ(view.pictureBox(), QRectF(c.box));
        const QImage shot = grabImage(&view).convertToFormat(QImage::Format_ARGB32);
        const QRect box = c.box;
        // The camera, mirrored, over the whole box, every edge of it.
        for (QPoint at : {box.topLeft() + QPoint(3, 3), box.bottomLeft() + QPoint(3, -3)})
            EXPECT_TRUE(near(pixel(shot, at), kBlue, 12)) << at.x() << "," << at.y();
        for (QPoint at : {box.topRight() + QPoint(-3, 3), box.bottomRight() + QPoint(-3, -3)})
            EXPECT_TRUE(near(pixel(shot, at), kRed, 12)) << at.x() << "," << at.y();
        // Clear outside it.
        for (QPoint at : {QPoint(box.left() / 2, c.window.height() / 2), QPoint(c.window.width() / 2, box.top() / 2),
                          QPoint(c.window.width() / 2, (box.bottom() + c.window.height()) / 2)})
            if (!box.contains(at)) EXPECT_TRUE(clear(shot, at)) << at.x() << "," << at.y();
    }
    // A frame of another shape: the box takes it.
    shared().setFrameSize(1920, 1080);
    EXPECT_EQ(model->frameSize(), (Size{1920, 1080}));
    EXPECT_EQ(view.pictureBox(), QRectF(0, 210, 320, 180));
}

// What the window shows behind the camera is what the composition shows
// there: a still picture chosen before the window opened, none after the
// panel's original entry, a movie's own pictures (the element's buffers, no
// copy), and none for a scene without a background.
TEST_F(DragCamViewTest, TheWindowShowsTheBackgroundOfTheComposition) {
    showAndStart();
    auto withPicture = model->newScene();
    auto without = model->newScene();
    drain();
    model->selectScene(withPicture);
    const std::string still = HomeFixture::home->path() + "/blue.png",
                      movie = HomeFixture::home->path() + "/green.mp4";
    ASSERT_TRUE(test::writeFlatPicture(still, 640, 360, {220, 40, 30, 255}));
    ASSERT_TRUE(test::makeMovie(movie, {.seconds = 0.4, .colour = "0x1EC83C"}));
    auto chosen = [](BackgroundType type, const std::string& url) {
        auto item = std::make_shared<BackgroundItem>();
        item->type = type;
        item->url = url;
        item->local = true;
        return item;
    };
    model->changeBackground(chosen(BackgroundType::image, still));
    ASSERT_TRUE(waitUntil([&] { return composedBackground() != nullptr; }, 5000)) << "no still composed";

    auto window = DragCameraViewModel::create();
    DragCamView view(window);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return windowBackground(*window) == composedBackground(); }))
        << "a window opened after the choice has no background";
    EXPECT_TRUE(near(pixel(grabImage(&view), {160, 90}), kBlue, 12));

    // The panel's original entry: the picture leaves both.
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::changeBackground, BackgroundItemRef{});
    ASSERT_TRUE(waitUntil([&] { return composedBackground() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return windowBackground(*window) == nullptr; })) << "the original entry";

    // A movie: its pictures, each the composition's own buffer.
    model->changeBackground(chosen(BackgroundType::video, movie));
    ASSERT_TRUE(waitUntil([&] { return windowBackground(*window) && windowBackground(*window)->width() == 320; },
                          5000))
        << "no movie picture reached the window";
    EXPECT_TRUE(near(pixel(grabImage(&view), {160, 90}), kGreen, 12));
    model->backgroundsModel().stopVideoBackground();
    EXPECT_TRUE(waitUntil([&] { return windowBackground(*window) == composedBackground(); }));

    // A scene without a background.
    model->selectScene(without);
    ASSERT_TRUE(waitUntil([&] { return composedBackground() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return windowBackground(*window) == nullptr; })) << "a scene without a background";
    view.hide();
}

TEST_F(DragCamViewTest, TheToolbarButtonOpensTheFloatingWindowClosesItAndBringsItBackWhenMinimised) {
    home->resize(1074, 602);
    home->show();
    home->start();
    ASSERT_TRUE(waitUntil([&] { return !model->scenes().empty(); }));
    ui::QDButton* button = home->toolbar()->floatingButton();
    const auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(floatingViews().size(), 1u);
    EXPECT_TRUE(shared().isPresent());
    QWidget* window = floatingViews().front()->window();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "kept in sight over other windows";
    // The second click closes it, the third opens a new one.
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_TRUE(floatingViews().empty());
    EXPECT_FALSE(shared().isPresent());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(floatingViews().size(), 1u);

    // Minimised, a click brings the same window back instead of another.
    window = floatingViews().front()->window();
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(window->isMinimized());
    ASSERT_EQ(floatingViews().size(), 1u);
    EXPECT_EQ(floatingViews().front()->window(), window);

    // Closed by its own close button, the next click opens one again.
    window->close();
    settle();
    EXPECT_FALSE(shared().isPresent());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(floatingViews().size(), 1u);
}

// A press moves the window while the left button is held, and only then:
// the release, a move without the button, or the loss of the pointer ends
// the move, and later moves leave the window where it is. A quick click
// where the close button sits, before it shows, closes the window.
TEST_F(DragCamViewTest, APressMovesTheWindowOnlyWhileTheButtonIsHeld) {
    ui::Router::shared().setRoutes(ui::routeTable());
    QWidget* window = ui::Router::shared().open(QStringLiteral("Velorin://dragcamview"));
    ASSERT_NE(window, nullptr);
    auto* view = qobject_cast<DragCamView*>(ui::Router::content(window));
    ASSERT_NE(view, nullptr);
    window->move(100, 100);
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(view->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    const auto moveTo = [&](QPoint at, Qt::MouseButtons held) {
        // The view moves with the window: the pointer's place is taken on the screen.
        QMouseEvent event(QEvent::MouseMove, QPointF(view->mapFromGlobal(at)), QPointF(at), Qt::NoButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    const QPoint grabbed(160, 90);
    const QPoint start = view->mapToGlobal(grabbed);

    struct Ending {
        const char* name;
        std::function<void()> end;
    };
    const std::vector<Ending> endings{
        {"release", [&] { send(QEvent::MouseButtonRelease, grabbed, Qt::LeftButton, Qt::NoButton); }},
        {"a move with no button held", [&] { moveTo(view->mapToGlobal(grabbed) + QPoint(5, 5), Qt::NoButton); }},
        {"the pointer taken elsewhere", [&] {
             QEvent ungrab(QEvent::UngrabMouse);
             QApplication::sendEvent(view, &ungrab);
         }},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        window->move(100, 100);
        send(QEvent::MouseButtonPress, grabbed, Qt::LeftButton, Qt::LeftButton);
        EXPECT_TRUE(view->dragging());
        moveTo(start + QPoint(40, 30), Qt::LeftButton);
        EXPECT_EQ(window->pos(), QPoint(140, 130)) << "the window follows the held pointer";
        e.end();
        EXPECT_FALSE(view->dragging());
        const QPoint left = window->pos();
        moveTo(start + QPoint(200, 150), Qt::NoButton);
        moveTo(start + QPoint(220, 170), Qt::LeftButton);
        EXPECT_EQ(window->pos(), left) << "the window followed the pointer after the move ended";
    }
    EXPECT_TRUE(window->isVisible());

    // The close button still hidden: a click where it sits closes the window.
    ASSERT_TRUE(view->closeButton()->isHidden());
    const QPoint onClose = view->closeButton()->geometry().center();
    send(QEvent::MouseButtonPress, onClose, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(view->dragging());
    send(QEvent::MouseButtonRelease, onClose, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(floatingViews().empty());
}

}  // namespace
}  // namespace velorin::testing
