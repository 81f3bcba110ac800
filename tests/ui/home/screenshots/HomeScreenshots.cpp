// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the home view for people to look at, drawn on Xvfb: a still
// background, the camera picture over it, the chips opened, three scenes
// (one with a long title), an open tile menu, the preview after the last
// scene is deleted, a web page background and the notices over the preview.
#include <gtest/gtest.h>

#include <QPainterPath>
#include <QTest>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/ui/home/HomeViewFixture.h"
#include "tests/ui/home/screenshots/ScreenshotPictures.h"
#include "tests/ui/support/Screenshot.h"
#include "ui/base/QD_Color.h"
#include "ui/home/RecordNotice.h"
#include "ui/home/SceneCell.h"
#include "ui/home/SceneMenu.h"
#include "ui/home/ScenesBar.h"
#include "ui/home/StateNotice.h"
#include "ui/home/TipChip.h"
#include "ui/home/TipColumn.h"
#include "ui/pickers/WebPageLayer.h"

namespace velorin::testing {
namespace {

class HomeScreenshots : public HomeViewFixture {
protected:
    void SetUp() override {
        if (!screenshotsAvailable()) GTEST_SKIP() << "no X server for screenshots";
        HomeViewFixture::SetUp();
        home->move(0, 0);
        showAndStart({1074, 602});
    }
    // A landscape of sky, hills and a sun, to tell the background apart.
    static imaging::ImageRef landscape(QSize size) {
        return picture(size, [&](QPainter& p) {
            QLinearGradient sky(0, 0, 0, size.height());
            sky.setColorAt(0, QColor("#3B6FB6"));
            sky.setColorAt(1, QColor("#BFD8F0"));
            p.fillRect(QRect(QPoint(), size), sky);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor("#F6C945"));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(size.width() * 0.78, size.height() * 0.25), size.height() * 0.09,
                          size.height() * 0.09);
            p.setBrush(QColor("#4E8A3E"));
            QPainterPath hills;
            hills.moveTo(0, size.height() * 0.7);
            hills.cubicTo(size.width() * 0.3, size.height() * 0.45, size.width() * 0.6, size.height() * 0.85,
                          size.width(), size.height() * 0.6);
            hills.lineTo(size.width(), size.height());
            hills.lineTo(0, size.height());
            p.drawPath(hills);
        });
    }
    static imaging::ImageRef personPicture(QSize size, QColor wall) {
        return picture(size, [&](QPainter& p) { paintPerson(p, size, wall); });
    }
    // One at a time, as clicks come, so each gets its own number.
    void addScenes(int n) {
        for (int i = 1; i <= n; ++i) {
            model->addSceneTapped();
            ASSERT_TRUE(waitUntil([&] { return home->scenesBar()->cells().size() == std::size_t(i); }));
        }
    }
};

TEST_F(HomeScreenshots, BackgroundCameraChipsScenesAndMenu) {
    model->setBackgroundFrame(landscape({1920, 1080}));
    EXPECT_FALSE(saveScreenshot(home.get(), QStringLiteral("home-background")).isEmpty());

    model->setCameraBoxWidth(360);
    model->setCameraBoxHeight(202.5);
    model->setCameraOffset({-160, 60});
    model->setCameraFrame(personPicture({1280, 720}, QColor("#8A8F99")));
    EXPECT_FALSE(saveScreenshot(home.get(), QStringLiteral("home-camera")).isEmpty());

    model->setShowTipItems(true);
    for (ui::TipChip* chip : home->canvas()->tipColumn()->chips())
        if (chip->type() == TipType::blur) {
            chip->item()->setValue(35);
            chip->item()->setHovered(true);
        }
    EXPECT_FALSE(saveScreenshot(home.get(), QStringLiteral("home-chips")).isEmpty());
    for (ui::TipChip* chip : home->canvas()->tipColumn()->chips()) {
        chip->item()->setHovered(chip->type() == TipType::chromaKey);
    }
    EXPECT_FALSE(saveScreenshot(home.get(), QStringLiteral("home-chips-chromakey")).isEmpty());
    for (ui::TipChip* chip : home->canvas()->tipColumn()->chips()) chip->item()->setHovered(false);
    model->setShowTipItems(false);

    addScenes(3);
    const auto scenes = model->scenes();
    scenes[0]->setFrame(personPicture({1280, 720}, QColor("#8A8F99")));
    scenes[1]->setFrame(personPicture({720, 1280}, QColor("#6D7A5B")));
    scenes[2]->setTitle("Desk");
    model->selectScene(scenes[0]);
    model->setShowAddCamera(false);
    EXPECT_FALSE(saveScreenshot(home.get(), QStringLiteral("home-scenes")).isEmpty());
    scenes[2]->setTitle("Morning stand-up with the whole design team");
    EXPECT_FALSE(saveScreenshot(home.get(), QStringLiteral("home-scenes-long-title")).isEmpty());

    ui::SceneCell* cell = home->scenesBar()->cellOf(scenes[1].get());
    scenes[1]->setShowMore(true);
    scenes[1]->setShowAddSourceList(true);
    ASSERT_TRUE(waitUntil([&] { return cell->menu() && cell->menu()->isVisible(); }));
    EXPECT_FALSE(saveScreenshot(home.get(), QStringLiteral("home-menu")).isEmpty());
    EXPECT_FALSE(saveScreenshot(cell->menu(), QStringLiteral("home-menu-popover")).isEmpty());
}

// The "Add a camera" panel over an empty scene's background, and the
// preview once that scene, the last one, is deleted: the background and a
// snapshot's count-down in view.
TEST_F(HomeScreenshots, TheLastSceneDeleted) {
    addScenes(1);
    const auto scene = model->scenes().front();
    model->selectScene(scene);
    model->setBackgroundFrame(landscape({1920, 1080}));
    ASSERT_TRUE(waitUntil([&] { return home->canvas()->connectView()->isVisible(); }));
    EXPECT_FALSE(saveScreenshot(home.get(), QStringLiteral("home-add-camera-panel")).isEmpty());
    model->deleteScene(scene);
    ASSERT_TRUE(waitUntil([&] { return home->scenesBar()->cells().empty(); }));
    model->setDelay("3");
    model->setShowDelay(true);
    EXPECT_FALSE(home->canvas()->connectView()->isVisible());
    EXPECT_FALSE(saveScreenshot(home.get(), QStringLiteral("home-last-scene-deleted")).isEmpty());
    model->setShowDelay(false);
}

// A web page from a loopback server as the background, the camera over it.
TEST_F(HomeScreenshots, WebPageBackground) {
    test::LoopbackHttpServer server(404, "missing");
    server.setAnswer("/page", test::LoopbackHttpServer::page(R"html(<html><head><title>Studio</title></head>
<body style="margin:0;height:100vh;font-family:sans-serif;color:#fff;
             background:linear-gradient(135deg,#1E3C72,#2A9D8F)">
<h1 style="margin:0;padding:48px 56px 8px;font-size:56px">Morning stand-up</h1>
<p style="margin:0;padding:0 56px;font-size:24px;opacity:.8">Team board, week 51</p>
<div style="display:flex;gap:24px;padding:40px 56px">
<div style="width:180px;height:120px;border-radius:12px;background:#E76F51"></div>
<div style="width:180px;height:120px;border-radius:12px;background:#F4A261"></div>
<div style="width:180px;height:120px;border-radius:12px;background:#E9C46A"></div>
</div></body></html>)html"));
    model->backgroundSources()->setWebBackground(server.baseUrl() + "/page");
    ASSERT_TRUE(waitUntil([&] { return model->playWebbrowser(); }));
    auto* layer = qobject_cast<ui::WebPageLayer*>(home->canvas()->webLayer());
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return layer->model()->didFinishLoading(); }, 10000));
    model->setCameraBoxWidth(320);
    model->setCameraBoxHeight(180);
    model->setCameraOffset({220, 130});
    model->setCameraFrame(personPicture({1280, 720}, QColor("#8A8F99")));
    // The page has painted once the canvas shows its gradient.
    auto* canvas = home->canvas();
    EXPECT_TRUE(waitUntil([&] {
        return !near(pixel(grabImage(canvas), {canvas->width() / 8, canvas->height() / 2}), ui::QD_Color::qd_black(), 8);
    }, 8000));
    EXPECT_FALSE(saveScreenshot(home.get(), QStringLiteral("home-webpage")).isEmpty());
    model->stopAllBackgrounds();
}

// Every notice over the preview at once: a recording's failure over its
// top, a phone that stopped sending and a background that ended over its
// bottom, one above the other; then the background's word alone.
TEST_F(HomeScreenshots, TheNoticesOverThePreview) {
    model->setBackgroundFrame(landscape({1920, 1080}));
    model->setCameraFrame(personPicture({1280, 720}, QColor("#8A8F99")));
    model->snapshotRecordModel().setRecordNotice(
        "The recording stopped: the disk is full. What was recorded until then is kept in ~/Movies/Velorin.");
    model->phoneSendingWatch().setStoppedSending(true);
    model->backgroundsModel().setBackgroundEnded(true);
    ASSERT_TRUE(home->recordNotice()->isVisible() && home->sendingNotice()->isVisible() &&
                home->backgroundEndedNotice()->isVisible());
    EXPECT_FALSE(saveScreenshot(home.get(), QStringLiteral("home-notices")).isEmpty());
    model->snapshotRecordModel().setRecordNotice({});
    model->phoneSendingWatch().setStoppedSending(false);
    EXPECT_FALSE(saveScreenshot(home.get(), QStringLiteral("home-notice-background-ended")).isEmpty());
    model->backgroundsModel().setBackgroundEnded(false);
}

// A web page chosen as the background has drawn nothing yet: the dark preview
// says it is being loaded.
TEST_F(HomeScreenshots, AWebPageBeingLoaded) {
    model->setCameraFrame(personPicture({1280, 720}, QColor("#8A8F99")));
    model->backgroundsModel().setWebPageLoading(true);
    ASSERT_TRUE(home->webPageLoadingNotice()->isVisible());
    EXPECT_FALSE(saveScreenshot(home.get(), QStringLiteral("home-web-page-loading")).isEmpty());
    model->backgroundsModel().setWebPageLoading(false);
}

}  // namespace
}  // namespace velorin::testing
