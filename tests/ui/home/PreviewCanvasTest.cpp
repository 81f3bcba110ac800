// SPDX-License-Identifier: GPL-3.0-or-later
// The preview canvas: which background shows, the still picture filling from
// the top, the bars beside a narrow camera picture, the brand, the chips'
// flag, the click that deselects the box, and the camera picture painted from
// the controller's own memory, one picture at a time and only over its box;
// the notices over its bottom (among them that the phone left), and a web
// page whose program ends, cannot start or whose address does not load, and
// a movie that cannot be played.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPaintEvent>
#include <QTest>

#include <csignal>

#include "home/BrandConfig.h"
#include "platform/log/Log.h"
#include "tests/home/ComposedFrames.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/ui/home/HomeViewFixture.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/home/CanvasOverlay.h"
#include "ui/home/RecordNotice.h"
#include "ui/home/StateNotice.h"
#include "ui/home/TipColumn.h"
#include "ui/home/VideoLayer.h"
#include "ui/pickers/WebPageLayer.h"
#include "ui/tools/BackgroundToolView.h"
#include "ui/tools/models/BackgroundToolViewModel.h"

namespace velorin::testing {
namespace {

using ui::QD_Color;

class PreviewCanvasTest : public HomeViewFixture {
protected:
    void SetUp() override {
        HomeViewFixture::SetUp();
        showAndStart();
    }
    // Turns the event loop so queued hops and repaints run.
    void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // A new scene, listed and selected, without the picker it offers.
    void selectNewScene(ScenesItemRef& scene) {
        scene = model->newScene();
        ASSERT_TRUE(waitUntil([&] {
            const auto& all = model->scenes();
            return std::find(all.begin(), all.end(), scene) != all.end();
        }));
        model->selectScene(scene);
        model->setShowAddCamera(false);
    }
    void webBackground(const std::string& url) {
        model->backgroundSources()->setWebBackground(url);
        ASSERT_TRUE(waitUntil([&] { return model->playWebbrowser(); }));
    }
};

// Records the rectangles an overlay is asked to paint.
class PaintRegions : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

TEST_F(PreviewCanvasTest, TheFirstBackgroundThatAppliesShows) {
    auto* c = canvas();
    // Nothing: only the rounded backdrop.
    QImage shot = grabImage(c);
    EXPECT_TRUE(near(pixel(shot, c->rect().center()), QD_Color::qd_black()));
    const QPoint corner = c->pictureBox().topLeft().toPoint();
    EXPECT_TRUE(near(pixel(shot, corner + QPoint(1, 1)), QD_Color::qd_black_1())) << "the corner outside the radius";

    // A video with a web page: the video, and no web view is made.
    model->setPlayVideo(true);
    webBackground("http://127.0.0.1:9/page");
    model->setPlayVideo(true);
    settle();
    EXPECT_TRUE(c->videoLayer()->isVisible());
    EXPECT_EQ(c->webLayer(), nullptr);

    // The web page alone: one web view, kept over 50 controller updates.
    model->setPlayVideo(false);
    settle();
    EXPECT_FALSE(c->videoLayer()->isVisible());
    QPointer<QWidget> web = c->webLayer();
    ASSERT_TRUE(web);
    EXPECT_EQ(web->objectName(), QStringLiteral("webPageLayer"));
    EXPECT_EQ(web->toolTip(), QStringLiteral("http://127.0.0.1:9/page"));
    for (int i = 0; i < 50; ++i) {
        model->setPlayWebbrowser(true);
        model->setCameraFrame(solid({16, 9}, Qt::gray));
        model->setBackgroundFrame(solid({16, 9}, Qt::gray));
    }
    settle();
    EXPECT_EQ(c->webLayer(), web.data());
    // Another page is another web view.
    webBackground("http://127.0.0.1:9/other");
    settle();
    EXPECT_NE(c->webLayer(), nullptr);
    EXPECT_NE(c->webLayer(), web.data());

    // Then the still picture.
    model->setPlayWebbrowser(false);
    model->setCameraFrame(nullptr);
    model->setBackgroundFrame(solid({160, 90}, Qt::green));
    settle();
    EXPECT_EQ(c->webLayer(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !web; })) << "the old web view is gone";
    shot = grabImage(c);
    EXPECT_TRUE(near(pixel(shot, c->rect().center()), Qt::green));

    // Then nothing again.
    model->setBackgroundFrame(nullptr);
    shot = grabImage(c);
    EXPECT_TRUE(near(pixel(shot, c->rect().center()), QD_Color::qd_black()));
}

// The web page layer is the page itself: the canvas shows it and its
// snapshots become the composed picture's background; another address is
// another page, each loaded once (the layer of the address before, dropped,
// no longer follows the change).
TEST_F(PreviewCanvasTest, TheWebLayerShowsThePageAndFeedsTheComposedBackground) {
    test::LoopbackHttpServer server(404, "missing");
    const auto page = [](const char* colour) {
        return test::LoopbackHttpServer::page(std::string("<html><head><title>Page</title></head><body style=\"margin:0;"
                                                          "background:") + colour + "\"></body></html>");
    };
    server.setAnswer("/blue", page("#2040E0"));
    server.setAnswer("/orange", page("#F08020"));
    auto output = std::make_shared<ComposedFrames>(model->layer());
    model->frameRoad()->addOutput(FrameRoad::Place::recorder, output);
    auto* c = canvas();

    const struct {
        const char* path;
        QColor colour;
    } pages[] = {{"/blue", QColor(0x20, 0x40, 0xE0)}, {"/orange", QColor(0xF0, 0x80, 0x20)}};
    QPointer<QWidget> previous;
    for (const auto& expected : pages) {
        SCOPED_TRACE(expected.path);
        webBackground(server.baseUrl() + expected.path);
        auto* layer = qobject_cast<ui::WebPageLayer*>(c->webLayer());
        ASSERT_NE(layer, nullptr);
        EXPECT_NE(layer, previous.data());
        EXPECT_EQ(layer->geometry(), c->pictureBox().toRect());
        ASSERT_TRUE(waitUntil([&] { return layer->model()->didFinishLoading(); }, 10000));
        EXPECT_TRUE(waitUntil([&] { return near(pixel(grabImage(c), c->rect().center()), expected.colour, 8); }, 8000))
            << "the canvas shows the page";
        EXPECT_TRUE(waitUntil([&] {
            model->setShowTipItems(!model->showTipItems());
            QTest::qWait(40);
            return output->centreIs(expected.colour.blue(), expected.colour.green(), expected.colour.red(), 10);
        }, 8000)) << "the page is the composed background";
        EXPECT_EQ(server.requestsFor(expected.path), 1u);
        previous = layer;
    }
    model->stopAllBackgrounds();
    output.reset();
}

// The web page's program killed while it shows the page: the page leaves
// the preview and the composed picture, the preview says that the page
// stopped, and the scene forgets it. Choosing the page again shows it anew
// and the word goes.
TEST_F(PreviewCanvasTest, AWebPageWhoseProgramIsKilledLeavesThePreviewAndTheCompositionAndSaysSo) {
    test::LoopbackHttpServer server(404, "missing");
    server.setAnswer("/teal", test::LoopbackHttpServer::page(
                                  "<html><head><title>Teal</title></head><body style=\"margin:0;background:#20D0A0\">"
                                  "</body></html>"));
    const QColor teal(0x20, 0xD0, 0xA0);
    auto output = std::make_shared<ComposedFrames>(model->layer());
    model->frameRoad()->addOutput(FrameRoad::Place::recorder, output);
    ScenesItemRef scene;
    ASSERT_NO_FATAL_FAILURE(selectNewScene(scene));
    auto page = std::make_shared<BackgroundItem>();
    page->type = BackgroundType::webbrowser;
    page->url = server.baseUrl() + "/teal";
    auto* c = canvas();
    const auto choosePage = [&] {
        model->changeBackground(page);
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<ui::WebPageLayer*>(c->webLayer()) != nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return near(pixel(grabImage(c), c->rect().center()), teal, 8); }, 20000))
            << "the canvas does not show the page";
        ASSERT_TRUE(waitUntil([&] {
            model->setShowTipItems(!model->showTipItems());
            QTest::qWait(40);
            return output->centreIs(teal.blue(), teal.green(), teal.red(), 10);
        }, 8000)) << "the page is not the composed background";
    };
    ASSERT_NO_FATAL_FAILURE(choosePage());
    ASSERT_TRUE(scene->backgroundSource);
    ui::StateNotice* notice = home->backgroundEndedNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());

    log::Capture logged;
    const auto programs = test::childProcesses(::getpid(), "velorin-webpage");
    ASSERT_EQ(programs.size(), 1u);
    ASSERT_EQ(::kill(programs.front(), SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return model->backgroundsModel().backgroundEnded(); }, 10000));
    EXPECT_EQ(logged.countContaining("The web page background ended"), 1u);
    EXPECT_FALSE(model->playWebbrowser());
    EXPECT_EQ(model->backgroundsModel().endedBackground(), BackgroundType::webbrowser);
    EXPECT_EQ(scene->backgroundSource, nullptr) << "the scene would start the page again";
    settle();
    EXPECT_EQ(c->webLayer(), nullptr);
    EXPECT_TRUE(near(pixel(grabImage(c), c->rect().center()), QD_Color::qd_black(), 8)) << "the preview keeps the page";
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text()->text(), ui::Resources::text("background_web_page_stopped"));
    EXPECT_TRUE(c->geometry().contains(notice->geometry()));
    EXPECT_LT(c->geometry().bottom() - notice->geometry().bottom(), 40) << "at its bottom";
    // The composed picture holds nothing of the page any more.
    EXPECT_TRUE(waitUntil([&] {
        QTest::qWait(40);
        return output->centre() && !output->centreIs(teal.blue(), teal.green(), teal.red(), 30);
    }, 5000));
    for (const auto& element : model->layer()->snapshotElements()) EXPECT_NE(element.type(), ElementType::background);

    // Chosen again: a page of its own, and the word goes.
    ASSERT_NO_FATAL_FAILURE(choosePage());
    EXPECT_FALSE(notice->isVisible());
    EXPECT_FALSE(model->backgroundsModel().backgroundEnded());
    EXPECT_EQ(model->backgroundsModel().endedBackground(), BackgroundType::none);
    model->stopAllBackgrounds();
    output.reset();
}

// A web page that cannot be shown: its address does not load (it forms no
// web address), or its program cannot start. The preview says which; a page
// whose address did not load stays the background (its view shows), one
// whose program cannot start leaves. The next choice takes the word away.
TEST_F(PreviewCanvasTest, AWebPageThatDoesNotLoadOrWhoseProgramCannotStartSaysSo) {
    const std::string program = std::getenv("VELORIN_WEBPAGE_PROGRAM");
    struct Case {
        const char* name;
        std::string url;
        std::string program;
        const char* words;
        bool staysBackground;
    };
    for (const Case& c : {Case{"not loaded", "http", program, "background_web_page_not_loaded", true},
                          Case{"cannot start", "https://example.org/page", "/nonexistent/velorin-webpage",
                               "background_web_page_cannot_start", false}}) {
        SCOPED_TRACE(c.name);
        setenv("VELORIN_WEBPAGE_PROGRAM", c.program.c_str(), 1);
        ScenesItemRef scene;
        ASSERT_NO_FATAL_FAILURE(selectNewScene(scene));
        ui::StateNotice* notice = home->backgroundEndedNotice();
        ASSERT_NE(notice, nullptr);
        EXPECT_FALSE(notice->isVisible());
        auto page = std::make_shared<BackgroundItem>();
        page->type = BackgroundType::webbrowser;
        page->url = c.url;
        log::Capture logged;
        model->changeBackground(page);
        ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }, 20000)) << "the preview does not say so";
        setenv("VELORIN_WEBPAGE_PROGRAM", program.c_str(), 1);
        EXPECT_EQ(notice->text()->text(), ui::Resources::text(c.words));
        EXPECT_FALSE(home->webPageLoadingNotice()->isVisible()) << "still said to be loading";
        EXPECT_EQ(model->playWebbrowser(), c.staysBackground);
        EXPECT_EQ(model->backgroundsModel().webPageNotLoaded(), c.staysBackground);
        EXPECT_EQ(model->backgroundsModel().backgroundEnded(), !c.staysBackground);
        EXPECT_EQ(logged.countContaining(c.staysBackground ? "The web page background did not load"
                                                           : "The web page background ended: its program cannot start"),
                  1u);
        settle();
        EXPECT_EQ(canvas()->webLayer() != nullptr, c.staysBackground);

        // Another background: the word goes.
        model->changeBackground(nullptr);
        settle();
        EXPECT_FALSE(notice->isVisible());
        EXPECT_EQ(model->backgroundsModel().webPageFault(), BackgroundsModel::WebPageFault::none);
        // A late word of a page that is no longer the background changes nothing.
        for (auto fault : {BackgroundsModel::WebPageFault::notLoaded, BackgroundsModel::WebPageFault::cannotStart})
            model->backgroundsModel().webPageFailed(c.url, fault);
        settle();
        EXPECT_FALSE(notice->isVisible());
        model->stopAllBackgrounds();
        settle();
    }
}

// A web page that takes its time to answer: from its choice until it draws,
// the preview says that it is being loaded, in the brand's colour; its first
// picture takes the word away. Stopped while loading, it says nothing more.
TEST_F(PreviewCanvasTest, AWebPageBeingLoadedIsSaidToBeLoadingUntilItsFirstPicture) {
    test::LoopbackHttpServer server(404, "missing");
    auto slow = test::LoopbackHttpServer::page(
        "<html><head><title>Slow</title></head><body style=\"margin:0;background:#2040E0\"></body></html>");
    slow.delay = std::chrono::milliseconds(2500);
    server.setAnswer("/slow", slow);
    server.setAnswer("/slower", slow);
    ui::StateNotice* loading = home->webPageLoadingNotice();
    ASSERT_NE(loading, nullptr);
    EXPECT_FALSE(loading->isVisible());

    webBackground(server.baseUrl() + "/slow");
    settle();
    ASSERT_TRUE(loading->isVisible()) << "a dark preview without a word";
    EXPECT_EQ(loading->text()->text(), ui::Resources::text("background_web_page_loading"));
    EXPECT_EQ(loading->stripe(), QD_Color::qd_brand());
    EXPECT_FALSE(home->backgroundEndedNotice()->isVisible());
    auto* layer = qobject_cast<ui::WebPageLayer*>(canvas()->webLayer());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->picturesReceived(), 0);
    ASSERT_TRUE(waitUntil([&] { return layer->picturesReceived() > 0; }, 15000)) << "the page never drew";
    settle();
    EXPECT_FALSE(loading->isVisible()) << "the word stayed over the page";

    // Chosen again and stopped before it draws: the word goes with it.
    webBackground(server.baseUrl() + "/slower");
    settle();
    EXPECT_TRUE(loading->isVisible());
    model->changeBackground(nullptr);
    settle();
    EXPECT_FALSE(loading->isVisible());
    model->stopAllBackgrounds();
    settle();
}

// The quick-setting chips lie under the source pickers, also after the
// pointer left the preview and came back (which shows the chips anew).
TEST_F(PreviewCanvasTest, TheChipsLieUnderTheSourcePickers) {
    ASSERT_FALSE(model->tipItems().empty());
    auto* c = canvas();
    for (QWidget* picker : {c->connectView(), c->selectLocalCamView(), c->selectPhoneCamView()}) {
        model->setShowAddCamera(picker == c->connectView());
        model->setShowSelectLocalCamera(picker == c->selectLocalCamView());
        model->setShowSelectPhoneCamera(picker == c->selectPhoneCamView());
        settle();
        ASSERT_TRUE(picker->isVisible());
        mouseLeave(c);
        mouseEnter(c, {100, 100});
        ASSERT_TRUE(c->tipColumn()->isVisible());
        const QRect both = c->tipColumn()->geometry().intersected(picker->geometry());
        ASSERT_FALSE(both.isEmpty()) << "the chips lie beside the picker";
        QWidget* top = c->childAt(both.center());
        EXPECT_TRUE(top == picker || picker->isAncestorOf(top)) << "a chip is drawn over the picker";
    }
    model->setShowAddCamera(false);
    model->setShowSelectLocalCamera(false);
    model->setShowSelectPhoneCamera(false);
}

// A movie that cannot be played says why over the preview, in the words of
// where it comes from (an online address or a file) and with FFmpeg's own
// reason; it is no longer the background, and the scene forgets it. The next
// choice takes the word away.
TEST_F(PreviewCanvasTest, AMovieThatCannotBePlayedSaysWhyAndLeaves) {
    test::LoopbackHttpServer page(200, "<html><body>No video here</body></html>");
    int closedPort = 0;
    ::close(test::listenOnLoopback(closedPort));
    struct Case {
        std::string url;
        bool local;
        const char* words;
        const char* reason;
    };
    for (const Case& c : {Case{"http://127.0.0.1:" + std::to_string(closedPort) + "/clip.mp4", false,
                               "background_video_unreachable", "Connection refused"},
                          Case{page.baseUrl() + "/watch", false, "background_video_no_video",
                               "Invalid data found when processing input"},
                          Case{"/nonexistent/clip.mp4", true, "background_movie_unreadable", "No such file or directory"}}) {
        SCOPED_TRACE(c.url);
        ScenesItemRef scene;
        ASSERT_NO_FATAL_FAILURE(selectNewScene(scene));
        ui::StateNotice* notice = home->backgroundEndedNotice();
        ASSERT_NE(notice, nullptr);
        auto movie = std::make_shared<BackgroundItem>();
        movie->type = BackgroundType::video;
        movie->url = c.url;
        movie->local = c.local;
        model->changeBackground(movie);
        ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }, 10000)) << "the preview does not say so";
        EXPECT_EQ(notice->text()->text(), ui::Resources::text(c.words).arg(c.reason));
        EXPECT_FALSE(model->playVideo());
        EXPECT_EQ(model->backgroundsModel().endedBackground(), BackgroundType::video);
        EXPECT_EQ(scene->backgroundSource, nullptr) << "the scene would try the movie again";

        model->changeBackground(nullptr);
        settle();
        EXPECT_FALSE(notice->isVisible());
        EXPECT_EQ(model->backgroundsModel().videoFault().failure, avfoundation::PlayerItem::Failure::none);
    }
}

// The two notices over the bottom of the preview: both shown, one lies above
// the other, the first shown at the bottom; when it goes the other takes its
// place. The notice over the top keeps its own place.
TEST_F(PreviewCanvasTest, TheNoticesOverTheBottomLieOneAboveTheOther) {
    ui::StateNotice* sending = home->sendingNotice();
    ui::StateNotice* ended = home->backgroundEndedNotice();
    ui::RecordNotice* record = home->recordNotice();
    const auto atBottom = [&](const QWidget* notice) {
        const int gap = canvas()->geometry().bottom() - notice->geometry().bottom();
        return gap >= 0 && gap < 40;
    };
    model->phoneSendingWatch().setStoppedSending(true);
    model->backgroundsModel().setBackgroundEnded(true);
    model->snapshotRecordModel().setRecordNotice("The recording stopped: the disk is full.");
    ASSERT_TRUE(sending->isVisible() && ended->isVisible() && record->isVisible());
    EXPECT_EQ(ended->text()->text(), ui::Resources::text("background_window_closed"));
    const auto apart = [&] {
        EXPECT_TRUE(atBottom(sending)) << "the first shown lies at the bottom";
        EXPECT_FALSE(sending->geometry().intersects(ended->geometry())) << "one notice covers the other";
        EXPECT_LT(ended->geometry().bottom(), sending->geometry().top());
        EXPECT_GT(ended->geometry().bottom(), sending->geometry().top() - 20) << "not close above it";
        EXPECT_FALSE(record->geometry().intersects(ended->geometry()));
        EXPECT_TRUE(canvas()->geometry().contains(ended->geometry()));
        EXPECT_LT(record->geometry().top() - canvas()->geometry().top(), 40) << "the top one moved";
    };
    apart();
    // The phone's words come again: it keeps its place.
    model->phoneSendingWatch().setStoppedSending(true);
    apart();
    // Another size of preview takes both along.
    home->window()->resize(home->window()->width() + 200, home->window()->height() + 100);
    settle();
    apart();
    if (HasFailure()) (void)grabImage(home.get()).save(QStringLiteral("notices-stacked.png"));

    model->phoneSendingWatch().setStoppedSending(false);
    EXPECT_FALSE(sending->isVisible());
    EXPECT_TRUE(atBottom(ended)) << "the one left does not take the bottom";
    model->backgroundsModel().setBackgroundEnded(false);
    model->snapshotRecordModel().setRecordNotice({});
}

// The still picture fills the picture box (the frame's shape, centred in the
// canvas) as it fills the frame: cut at both sides alike or at the bottom;
// beside the box the canvas shows the column's colour.
TEST_F(PreviewCanvasTest, TheStillPictureFillsThePictureBoxFromTheTopCutAtTheSidesOrTheBottom) {
    auto* c = canvas();
    const QRect box = c->pictureBox().toRect();  // 764 x 430 of the 798 x 430 canvas
    ASSERT_LT(box.width(), c->width());
    const QSize s = box.size();
    model->setCameraFrame(nullptr);
    // A wide picture: red outer quarters, green middle; filling cuts more
    // than a quarter off each side, so both edges show green.
    const QSize wide(s.width() * 4, s.height());
    model->setBackgroundFrame(picture(wide, [&](QPainter& p) {
        p.fillRect(0, 0, wide.width(), wide.height(), Qt::red);
        p.fillRect(wide.width() / 4, 0, wide.width() / 2, wide.height(), Qt::green);
    }));
    QImage shot = grabImage(c);
    for (QPoint probe : {QPoint(12, s.height() / 2), QPoint(s.width() - 12, s.height() / 2), QPoint(s.width() / 2, 12)})
        EXPECT_TRUE(near(pixel(shot, box.topLeft() + probe), Qt::green)) << probe.x() << "," << probe.y();
    EXPECT_TRUE(near(pixel(shot, {box.left() / 2, c->height() / 2}), QD_Color::qd_black_1())) << "beside the box";

    // A tall picture: red top half, blue bottom half; filling shows the top.
    const QSize tall(s.width(), s.height() * 4);
    model->setBackgroundFrame(picture(tall, [&](QPainter& p) {
        p.fillRect(0, 0, tall.width(), tall.height() / 2, Qt::red);
        p.fillRect(0, tall.height() / 2, tall.width(), tall.height() / 2, Qt::blue);
    }));
    shot = grabImage(c);
    for (QPoint probe : {QPoint(s.width() / 2, 12), QPoint(s.width() / 2, s.height() - 12), QPoint(12, s.height() / 2)})
        EXPECT_TRUE(near(pixel(shot, box.topLeft() + probe), Qt::red)) << probe.x() << "," << probe.y();
    // Corners rounded at 10.
    EXPECT_TRUE(near(pixel(shot, box.topLeft()), QD_Color::qd_black_1()));

    // Scaled once per picture and size: repaints reuse it.
    const QImage scaled = c->scaledBackground();
    c->repaint();
    EXPECT_EQ(c->scaledBackground().cacheKey(), scaled.cacheKey());
}

TEST_F(PreviewCanvasTest, TheBarsBesideAPortraitPictureShowOnlyTheBackgroundThatIsChosen) {
    auto* panel = qobject_cast<ui::BackgroundToolView*>(home->toolPanel(NavType::background));
    ASSERT_NE(panel, nullptr);
    BackgroundToolViewModel& tools = *panel->model();
    ASSERT_TRUE(waitUntil([&] { return !tools.bgItems().empty(); }));
    const auto tap = [&](int index) { tools.toolItemTapped(tools.bgToolItems()[index]); };
    ScenesItemRef scene;
    ASSERT_NO_FATAL_FAILURE(selectNewScene(scene));
    settle();
    // A portrait picture in the full camera box leaves bars at both sides.
    model->setCameraFrame(solid({90, 160}, Qt::gray));
    const QPoint bar(canvas()->pictureBox().toRect().left() + 12, canvas()->height() / 2);
    const auto barColour = [&] {
        settle();
        return pixel(grabImage(canvas()), bar);
    };
    ASSERT_TRUE(near(barColour(), QD_Color::qd_black())) << "no background yet";

    tools.selectBackground(tools.bgItems()[0]);
    ASSERT_TRUE(waitUntil([&] { return model->backgroundFrame() != nullptr; }, 5000));
    ASSERT_TRUE(scene->backgroundSource);
    const QColor picture = barColour();
    EXPECT_FALSE(near(picture, QD_Color::qd_black(), 8)) << "the chosen picture beside the camera";

    // Original leaves no picture chosen: the bars show the backdrop, and the
    // scene no longer brings the picture back.
    tap(0);
    settle();
    EXPECT_EQ(model->backgroundFrame(), nullptr);
    EXPECT_TRUE(near(barColour(), QD_Color::qd_black()));
    EXPECT_EQ(scene->backgroundSource, nullptr);
    // Blur then: still none.
    tap(2);
    EXPECT_TRUE(near(barColour(), QD_Color::qd_black()));
    // Choosing the picture again shows it again.
    tools.selectBackground(tools.bgItems()[0]);
    ASSERT_TRUE(waitUntil([&] { return model->backgroundFrame() != nullptr; }, 5000));
    EXPECT_TRUE(near(barColour(), picture, 8));

    // A live background is not a picture of the panel's list: original leaves it running.
    auto page = std::make_shared<BackgroundItem>();
    page->type = BackgroundType::webbrowser;
    page->url = "http://127.0.0.1:9/page";
    model->changeBackground(page);
    ASSERT_TRUE(waitUntil([&] { return model->playWebbrowser(); }));
    tap(0);
    settle();
    EXPECT_TRUE(model->playWebbrowser());
    ASSERT_TRUE(scene->backgroundSource);
    EXPECT_EQ(scene->backgroundSource->type, BackgroundType::webbrowser);
}

TEST_F(PreviewCanvasTest, TheBrandShowsOnlyWhenOpenAndFramedAtItsOffsetAndSize) {
    auto* c = canvas();
    model->setCameraFrame(nullptr);
    auto config = std::make_shared<BrandConfig>();
    config->setOffset_x(40);
    config->setOffset_y(30);
    // The offsets count from the picture box's corner, as in the frame.
    const QPoint origin = c->pictureBox().topLeft().toPoint();
    const QPoint inside = origin + QPoint(40 + 25, 30 + 10);
    const QPoint right = origin + QPoint(40 + 50 + 3, 30 + 10);
    const QPoint below = origin + QPoint(40 + 25, 30 + 20 + 3);
    struct Case {
        bool config, opened, framed, shown;
    };
    for (const Case k : {Case{false, false, true, false}, Case{true, false, true, false}, Case{true, true, false, false},
                         Case{true, true, true, true}}) {
        config->setBrandOpened(k.opened);
        model->setBrandDataConfig(k.config ? config : nullptr);
        model->setBrandFrame(k.framed ? solid({50, 20}, Qt::green) : nullptr);
        const QImage shot = grabImage(c);
        EXPECT_EQ(near(pixel(shot, inside), Qt::green), k.shown) << k.config << k.opened << k.framed;
        EXPECT_FALSE(near(pixel(shot, right), Qt::green));
        EXPECT_FALSE(near(pixel(shot, below), Qt::green));
    }
    // The offsets follow the configuration.
    config->setOffset_x(200);
    const QImage shot = grabImage(c);
    EXPECT_FALSE(near(pixel(shot, inside), Qt::green));
    EXPECT_TRUE(near(pixel(shot, origin + QPoint(200 + 25, 30 + 10)), Qt::green));
}

TEST_F(PreviewCanvasTest, EnteringShowsTheChipsLeavingHidesThemAndAnEmptyClickDeselects) {
    auto* c = canvas();
    model->setShowTipItems(false);
    mouseEnter(c, {100, 100});
    EXPECT_TRUE(model->showTipItems());
    mouseLeave(c);
    EXPECT_FALSE(model->showTipItems());

    home->setSelect(true);
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_FALSE(home->select());
}

// The word that the phone stopped sending lies over the bottom of the
// preview while the controller's watch says so, and lets clicks through to it.
TEST_F(PreviewCanvasTest, TheStoppedPhoneNoticeLiesOverTheBottomWhileTheWatchSaysSo) {
    ui::StateNotice* notice = home->sendingNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    model->phoneSendingWatch().setStoppedSending(true);
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text()->text(), ui::Resources::text("phone_stopped_sending"));
    const QRect area = canvas()->geometry();
    EXPECT_TRUE(area.contains(notice->geometry())) << "over the preview";
    EXPECT_LT(area.bottom() - notice->geometry().bottom(), 40) << "at its bottom";
    EXPECT_NE(notice->parentWidget()->childAt(notice->geometry().center()), notice) << "it takes clicks";

    // A preview of another size takes it along.
    home->window()->resize(home->window()->width() + 200, home->window()->height() + 100);
    settle();
    EXPECT_LT(canvas()->geometry().bottom() - notice->geometry().bottom(), 40);
    EXPECT_EQ(notice->geometry().center().x(), canvas()->geometry().center().x());

    model->phoneSendingWatch().setStoppedSending(false);
    EXPECT_FALSE(notice->isVisible());
}

// The word that the phone left lies over the bottom of the preview while
// the watch says so, in place of the word that it stopped sending.
TEST_F(PreviewCanvasTest, ThePhoneLeftNoticeLiesOverTheBottomWhileTheWatchSaysSo) {
    ui::StateNotice* notice = home->phoneLeftNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    model->phoneSendingWatch().setPhoneLeft(true);
    ASSERT_TRUE(notice->isVisible());
    EXPECT_FALSE(home->sendingNotice()->isVisible());
    EXPECT_EQ(notice->text()->text(), ui::Resources::text("phone_left"));
    const QRect area = canvas()->geometry();
    EXPECT_TRUE(area.contains(notice->geometry())) << "over the preview";
    EXPECT_LT(area.bottom() - notice->geometry().bottom(), 40) << "at its bottom";
    EXPECT_NE(notice->parentWidget()->childAt(notice->geometry().center()), notice) << "it takes clicks";
    model->phoneSendingWatch().setPhoneLeft(false);
    EXPECT_FALSE(notice->isVisible());
}

// The word that the computer cannot keep up with the effects lies over the
// bottom of the preview while the pace watch says so, with the size of the
// pictures filled in.
TEST_F(PreviewCanvasTest, TheCannotKeepUpNoticeLiesOverTheBottomWithThePicturesSizeWhileTheWatchSaysSo) {
    ui::StateNotice* notice = home->keepUpNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    auto& watch = model->effectPaceWatch();
    watch.setCannotKeepUp(true);
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text()->text(),
              ui::Resources::text("effects_cannot_keep_up")
                  .arg(QStringLiteral("%1 × %2").arg(watch.pictureWidth()).arg(watch.pictureHeight())));
    EXPECT_FALSE(notice->text()->text().contains(QLatin1Char('%')));
    const QRect area = canvas()->geometry();
    EXPECT_TRUE(area.contains(notice->geometry())) << "over the preview";
    EXPECT_LT(area.bottom() - notice->geometry().bottom(), 40) << "at its bottom";
    watch.setCannotKeepUp(false);
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(PreviewCanvasTest, TheCameraPictureIsTheControllersMemoryReleasedAfterTheNextPaint) {
    auto* overlay = canvas()->overlay();
    auto first = halves({320, 180}, Qt::red, Qt::blue);
    std::weak_ptr<const imaging::Image> firstAlive = first;
    const uint8_t* firstBytes = first->data();
    model->setCameraFrame(std::move(first));
    overlay->repaint();
    EXPECT_EQ(overlay->paintedCamera().constBits(), firstBytes);

    auto second = halves({320, 180}, Qt::green, Qt::yellow);
    const uint8_t* secondBytes = second->data();
    model->setCameraFrame(std::move(second));
    EXPECT_FALSE(firstAlive.expired()) << "still on screen until the next paint";
    overlay->repaint();
    EXPECT_EQ(overlay->paintedCamera().constBits(), secondBytes);
    EXPECT_TRUE(firstAlive.expired());

    // Mirrored: the right half of the picture shows on the left.
    const QImage shot = grabImage(canvas());
    const QRectF box = canvas()->cameraBoxRect();
    EXPECT_TRUE(near(pixel(shot, QPoint(int(box.left() + 40), int(box.center().y()))), Qt::yellow));
    EXPECT_TRUE(near(pixel(shot, QPoint(int(box.right() - 40), int(box.center().y()))), Qt::green));
}

TEST_F(PreviewCanvasTest, ANewCameraFrameRepaintsItsBoxOnly) {
    auto* overlay = canvas()->overlay();
    model->setCameraBoxWidth(200);
    model->setCameraBoxHeight(120);
    model->setCameraOffset({-150, -80});
    model->setCameraFrame(solid({320, 180}, Qt::red));
    overlay->repaint();
    PaintRegions regions;
    overlay->installEventFilter(&regions);
    model->setCameraFrame(solid({320, 180}, Qt::blue));
    ASSERT_TRUE(waitUntil([&] { return !regions.painted.isEmpty(); }));
    // The box and the few points its hover border reaches beyond it.
    const QRect box = canvas()->cameraBoxRect().toAlignedRect().adjusted(-3, -3, 3, 3);
    EXPECT_TRUE(box.contains(regions.painted.boundingRect()))
        << regions.painted.boundingRect().x() << "," << regions.painted.boundingRect().y() << " "
        << regions.painted.boundingRect().width() << "x" << regions.painted.boundingRect().height();
    overlay->removeEventFilter(&regions);
}

}  // namespace
}  // namespace velorin::testing
