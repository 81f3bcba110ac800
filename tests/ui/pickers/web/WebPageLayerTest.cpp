// SPDX-License-Identifier: GPL-3.0-or-later
// The web page layer the home view shows, with the web page's program of the
// build ($VELORIN_WEBPAGE_PROGRAM, set for every test) against a loopback
// HTTP server: the page's pictures become the
// background and the layer's own picture, the controller's changes ask for
// them, posted addresses reach the page, a hidden layer keeps them until it
// shows, nothing white shows before the page has drawn, and a page whose
// program is killed leaves nothing of it behind. The address never reaches
// the program's command line or environment, and the pictures' memory goes
// to the page's program alone, sealed against shrinking. An address that does
// not load, and a program that cannot start, are told to the owner.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/NotificationDefines.h"
#include "home/BackgroundItem.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/home/ComposedFrames.h"
#include "tests/home/HomeFixture.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TempHome.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/MainQueuePump.h"
#include "ui/pickers/WebPageLayer.h"

namespace velorin::testing {
namespace {

std::string solidPage(const char* colour) {
    return std::string("<html><head><title>Solid</title></head><body style=\"margin:0;background:") + colour +
           "\"></body></html>";
}

// The middle pixel of a BGRA buffer.
QColor middleOf(const media::PixelBufferRef& b) {
    media::PixelBufferLock lock(b, media::PixelBuffer::readOnly);
    const uint8_t* p = b->baseAddress() + b->bytesPerRow() * (b->height() / 2) + 4 * (b->width() / 2);
    return QColor(p[2], p[1], p[0], p[3]);
}

const QColor kGround(0x14, 0x14, 0x16);


// The descriptors of process `pid` that name the pictures' memory.
std::vector<int> pictureMemories(pid_t pid) { return test::descriptorsOf(pid, "/memfd:velorin-web-page"); }

// A dark ground as the preview's, with the layer over it.
class Ground : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kGround); }
};

class WebPageLayerTest : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        server.setAnswer("/green", test::LoopbackHttpServer::page(solidPage("#20C040")));
        server.setAnswer("/red", test::LoopbackHttpServer::page(solidPage("#E02020")));
        auto late = test::LoopbackHttpServer::page(solidPage("#20C040"));
        late.delay = std::chrono::milliseconds(1500);
        server.setAnswer("/late-green", late);
        server.setAnswer("/redirect", test::LoopbackHttpServer::redirect(server.baseUrl() + "/red"));
    }
    std::string url(const std::string& path) const { return server.baseUrl() + path; }

    // A shown layer of `link` over the dark ground, its pictures kept.
    ui::WebPageLayer* show(const std::string& link) {
        ground = std::make_unique<Ground>();
        ground->resize(320, 200);
        layer = new ui::WebPageLayer([this](const media::PixelBufferRef& b) { pictures.push_back(b); },
                                     std::make_shared<ui::WebViewModel>(link), ground.get());
        layer->setGeometry(ground->rect());
        ground->show();
        (void)QTest::qWaitForWindowExposed(ground.get(), 3000);
        return layer;
    }
    // Asks for pictures until the last one's middle is `colour`.
    bool pictureShows(QColor colour, int ms = 20000) {
        return waitUntil([&] {
            layer->updateView();
            QTest::qWait(50);
            return !pictures.empty() && near(middleOf(pictures.back()), colour, 6);
        }, ms);
    }

    ui::MainQueuePump pump;
    test::LoopbackHttpServer server{404, "missing"};
    std::unique_ptr<Ground> ground;
    ui::WebPageLayer* layer = nullptr;
    std::vector<media::PixelBufferRef> pictures;
};

// The page comes late, as one from far away does: the engine's blank white
// stays in its view for a while after the page has loaded.
TEST_F(WebPageLayerTest, ThePagesPicturesHaveTheViewsPixelSizeAndNothingWhiteShowsBeforeThePage) {
    show(url("/late-green"));
    // Until the page's process has drawn, the ground shows through the layer
    // (pictures arrive only while the loop runs, so each look is before one).
    int looks = 0, notGround = 0;
    while (layer->picturesReceived() == 0 && looks < 4000) {
        if (ground->grab().toImage().pixelColor(160, 100) != kGround) ++notGround;
        ++looks;
        layer->updateView();
        QTest::qWait(5);
    }
    EXPECT_GT(looks, 1);
    EXPECT_EQ(notGround, 0) << "the layer showed something else than the ground before the page's first picture";
    ASSERT_TRUE(pictureShows(QColor(0x20, 0xC0, 0x40)));
    // Nor is any of its pictures the blank white the engine draws before the page.
    for (std::size_t i = 0; i < pictures.size(); ++i)
        EXPECT_NE(middleOf(pictures[i]), QColor(Qt::white)) << "picture " << i << " of " << pictures.size();
    EXPECT_EQ(pictures.back()->width(), 320u);
    EXPECT_EQ(pictures.back()->height(), 200u);
    EXPECT_EQ(layer->picture(), pictures.back());
    ASSERT_TRUE(waitUntil([&] { return near(ground->grab().toImage().pixelColor(160, 100), QColor(0x20, 0xC0, 0x40), 6); }, 3000));
    EXPECT_TRUE(layer->model()->didFinishLoading());
    EXPECT_EQ(layer->model()->pageTitle(), "Solid");
}

// A page that is all white itself is shown too, once it has stayed so a while.
TEST_F(WebPageLayerTest, APageThatIsAllWhiteIsShown) {
    server.setAnswer("/white", test::LoopbackHttpServer::page(solidPage("#FFFFFF")));
    show(url("/white"));
    ASSERT_TRUE(pictureShows(QColor(Qt::white)));
    EXPECT_TRUE(waitUntil([&] { return ground->grab().toImage().pixelColor(160, 100) == QColor(Qt::white); }, 3000));
}

TEST_F(WebPageLayerTest, PostedAddressesReachThePageAndTheLinkFollowsTheRedirection) {
    show(url("/green"));
    ASSERT_TRUE(pictureShows(QColor(0x20, 0xC0, 0x40)));
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::changeWebUrl, url("/redirect"));
    ASSERT_TRUE(pictureShows(QColor(0xE0, 0x20, 0x20)));
    ASSERT_TRUE(waitUntil([&] { return layer->model()->link() == url("/red"); }, 5000)) << layer->model()->link();
    EXPECT_EQ(server.requestsFor("/green"), 1u);
    EXPECT_EQ(server.requestsFor("/red"), 1u);
}

// A layer taken off the screen, as the home view's layer of an address it
// drops is until it goes, loads no posted address; shown again, it loads the
// last one posted meanwhile.
TEST_F(WebPageLayerTest, AHiddenLayerLoadsThePostedAddressOnlyWhenShownAgain) {
    show(url("/green"));
    ASSERT_TRUE(pictureShows(QColor(0x20, 0xC0, 0x40)));
    layer->hide();
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::changeWebUrl, url("/red"));
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(server.requestsFor("/red"), 0u);
    layer->show();
    ASSERT_TRUE(pictureShows(QColor(0xE0, 0x20, 0x20)));
    EXPECT_EQ(server.requestsFor("/red"), 1u);
}

// The controller's changes ask for pictures; the page loads once.
TEST_F(WebPageLayerTest, FiftyControllerChangesLoadThePageOnceAndItsPicturesBecomeTheBackground) {
    startModel();
    auto item = std::make_shared<BackgroundItem>();
    item->type = BackgroundType::webbrowser;
    item->url = url("/green");
    model->setWebBackground(item);
    ASSERT_TRUE(model->playWebbrowser());
    std::unique_ptr<ui::WebPageLayer> source(ui::makeWebPageSource(model));
    source->resize(320, 200);
    source->show();
    ASSERT_TRUE(waitUntil([&] { return source->model()->didFinishLoading(); }, 20000));
    // Pictures become the background of the composed picture while the page is the background.
    auto output = std::make_shared<ComposedFrames>(model->layer());
    model->frameRoad()->addOutput(FrameRoad::Place::recorder, output);
    ASSERT_TRUE(waitUntil([&] {
        model->setShowTipItems(false);
        QTest::qWait(50);
        return output->centreIs(0x40, 0xC0, 0x20, 8);
    }, 8000));
    for (int i = 0; i < 50; ++i) {
        model->setShowTipItems(i % 2 == 0);
        QTest::qWait(2);
    }
    QTest::qWait(200);
    EXPECT_EQ(server.requestsFor("/green"), 1u);
    model->stopAllBackgrounds();
    output.reset();
}

// With nothing asking, a page that draws anew still reaches the layer; a page
// that stands still gives no more pictures.
TEST_F(WebPageLayerTest, APageThatDrawsAnewIsShownAndAStillPageCostsNoPictures) {
    server.setAnswer("/turns", test::LoopbackHttpServer::page(
                                   "<html><body style=\"margin:0;background:#20C040\"><script>"
                                   "setTimeout(function(){document.body.style.background='#E02020'},1500)"
                                   "</script></body></html>"));
    show(url("/turns"));
    ASSERT_TRUE(waitUntil([&] { return !pictures.empty() && near(middleOf(pictures.back()), QColor(0x20, 0xC0, 0x40), 6); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return near(middleOf(pictures.back()), QColor(0xE0, 0x20, 0x20), 6); }, 10000));
    waitUntil([] { return false; }, 500);
    const int still = layer->picturesReceived();
    waitUntil([] { return false; }, 1000);
    EXPECT_LE(layer->picturesReceived(), still + 1);
}

// The page's program killed while it shows a page: the log says so, the
// layer drops the page's last picture (the ground shows) and tells its owner
// once; a layer let go tells nothing.
TEST_F(WebPageLayerTest, APageProgramKilledIsLoggedLeavesNoPictureAndTellsTheOwner) {
    log::Capture logged;
    show(url("/green"));
    int ended = 0;
    layer->onPageEnded([&] { ++ended; });
    ASSERT_TRUE(pictureShows(QColor(0x20, 0xC0, 0x40)));
    ASSERT_TRUE(waitUntil([&] { return near(ground->grab().toImage().pixelColor(160, 100), QColor(0x20, 0xC0, 0x40), 6); }, 3000));
    const auto programs = test::childProcesses(::getpid(), "velorin-webpage");
    ASSERT_EQ(programs.size(), 1u);
    ASSERT_EQ(::kill(programs.front(), SIGKILL), 0);

    ASSERT_TRUE(waitUntil([&] { return ended > 0; }, 10000)) << "the owner was not told";
    EXPECT_EQ(logged.countContaining("Web page: its process ended abnormally"), 1u);
    EXPECT_EQ(layer->picture(), nullptr);
    EXPECT_EQ(ground->grab().toImage().pixelColor(160, 100), kGround) << "the page's last picture stays";
    layer->updateView();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(ended, 1);

    // A layer that goes ends its program itself: that is no news.
    ground.reset();
    show(url("/green"));
    int told = 0;
    layer->onPageEnded([&] { ++told; });
    ASSERT_TRUE(pictureShows(QColor(0x20, 0xC0, 0x40)));
    const auto second = test::childProcesses(::getpid(), "velorin-webpage");
    ASSERT_EQ(second.size(), 1u);
    ground.reset();
    ASSERT_TRUE(waitUntil([&] { return test::childProcesses(::getpid(), "velorin-webpage").empty(); }, 10000));
    EXPECT_EQ(told, 0);
}

// A page program that cannot start leaves the layer clear and says so.
TEST_F(WebPageLayerTest, AMissingPageProgramIsLoggedAndShowsTheGround) {
    const std::string program = std::getenv("VELORIN_WEBPAGE_PROGRAM");
    setenv("VELORIN_WEBPAGE_PROGRAM", "/nonexistent/velorin-webpage", 1);
    log::Capture logged;
    show(url("/green"));
    setenv("VELORIN_WEBPAGE_PROGRAM", program.c_str(), 1);
    ASSERT_TRUE(waitUntil([&] { return logged.countContaining("cannot start") > 0; }, 5000));
    EXPECT_EQ(logged.countContaining("Web page: its program /nonexistent/velorin-webpage cannot start"), 1u);
    EXPECT_EQ(ground->grab().toImage().pixelColor(160, 100), kGround);
}

// The page's address, token and all, reaches its program on its input: the
// program's command line and environment, which every user can read, hold
// none of it. The pictures' memory is close-on-exec here, open in the page's
// program, in no other program started after it, and sealed: the page's
// program cannot shrink it under the application's mapping.
TEST_F(WebPageLayerTest, TheAddressAndTheMemoryGoToThePageProgramAlone) {
    show(url("/green?token=SECRET123"));
    ASSERT_TRUE(pictureShows(QColor(0x20, 0xC0, 0x40)));
    EXPECT_EQ(server.requestsFor("/green"), 1u);
    const auto programs = test::childProcesses(::getpid(), "velorin-webpage");
    ASSERT_EQ(programs.size(), 1u);
    const std::string proc = "/proc/" + std::to_string(programs.front());
    for (const char* file : {"/cmdline", "/environ"}) {
        const std::string text = test::readFile(proc + file);
        EXPECT_FALSE(text.empty()) << file;
        EXPECT_EQ(text.find("SECRET123"), std::string::npos) << file;
        EXPECT_EQ(text.find("SECRET%31"), std::string::npos) << file;
    }

    const auto own = pictureMemories(::getpid());
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(::fcntl(own.front(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(::fcntl(own.front(), F_GET_SEALS), F_SEAL_SHRINK | F_SEAL_SEAL);
    const auto theirs = pictureMemories(programs.front());
    ASSERT_EQ(theirs.size(), 1u);
    const std::string theirFd = proc + "/fd/" + std::to_string(theirs.front());
    const int reopened = ::open(theirFd.c_str(), O_RDWR);
    ASSERT_GE(reopened, 0);
    struct stat before {};
    ASSERT_EQ(::fstat(reopened, &before), 0);
    EXPECT_GT(before.st_size, 0);
    EXPECT_NE(::ftruncate(reopened, 0), 0) << "the page's side could shrink the memory";
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(::fcntl(reopened, F_ADD_SEALS, F_SEAL_WRITE), 0) << "further seals could be added";
    ::close(reopened);
    // Inside the page's program it is close-on-exec again: the web engine's
    // own processes get none of it.
    EXPECT_NE(test::readFile(proc + "/fdinfo/" + std::to_string(theirs.front())).find("flags:\t02"), std::string::npos);

    // A program started as the page's program was, after it: none of the memory.
    QProcess later;
    later.start("/bin/sh", {"-c", "ls -l /proc/$$/fd"});
    ASSERT_TRUE(later.waitForFinished(5000));
    const QString listing = QString::fromUtf8(later.readAllStandardOutput());
    EXPECT_TRUE(listing.contains(QLatin1String(" -> "))) << listing.toStdString();
    EXPECT_FALSE(listing.contains(QLatin1String("velorin-web-page"))) << listing.toStdString();
    EXPECT_TRUE(pictureShows(QColor(0x20, 0xC0, 0x40))) << "the page stopped showing";
}

// Addresses that never load: one that forms no web address (nothing loads
// at all), and one whose load fails. The owner hears it once, and the
// layer shows what the page's view shows instead (the empty view).
TEST_F(WebPageLayerTest, AnAddressThatDoesNotLoadIsToldAndItsViewStillShows) {
    // A port where nothing listens any more: the load is refused.
    const std::string refused = test::LoopbackHttpServer(404, "missing").baseUrl() + "/gone";
    for (const std::string& address : {std::string("http"), std::string("not an address"), refused}) {
        SCOPED_TRACE(address);
        std::vector<BackgroundsModel::WebPageFault> told;
        pictures.clear();
        show(address);
        layer->onPageFault([&](BackgroundsModel::WebPageFault fault) { told.push_back(fault); });
        ASSERT_TRUE(waitUntil([&] { return !told.empty(); }, 20000)) << "the owner was not told";
        EXPECT_TRUE(waitUntil([&] {
            layer->updateView();
            QTest::qWait(50);
            return !pictures.empty();
        }, 10000)) << "no picture of the page's view";
        waitUntil([] { return false; }, 300);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told.front(), BackgroundsModel::WebPageFault::notLoaded);
        EXPECT_FALSE(layer->model()->didFinishLoading());
        ground.reset();
    }
}

// A page program that is missing or cannot be run: the owner hears that it
// cannot start, once, after the layer was made.
TEST_F(WebPageLayerTest, AProgramThatCannotStartIsToldToTheOwner) {
    const std::string program = std::getenv("VELORIN_WEBPAGE_PROGRAM");
    const std::string plain = std::filesystem::temp_directory_path() / "velorin-webpage-not-executable";
    std::ofstream(plain) << "#!/bin/sh\n";
    ::chmod(plain.c_str(), 0644);
    for (const std::string& chosen : {std::string("/nonexistent/velorin-webpage"), plain}) {
        SCOPED_TRACE(chosen);
        setenv("VELORIN_WEBPAGE_PROGRAM", chosen.c_str(), 1);
        std::vector<BackgroundsModel::WebPageFault> told;
        int ended = 0;
        show(url("/green"));
        layer->onPageFault([&](BackgroundsModel::WebPageFault fault) { told.push_back(fault); });
        layer->onPageEnded([&] { ++ended; });
        setenv("VELORIN_WEBPAGE_PROGRAM", program.c_str(), 1);
        ASSERT_TRUE(waitUntil([&] { return !told.empty(); }, 5000)) << "the owner was not told";
        waitUntil([] { return false; }, 300);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told.front(), BackgroundsModel::WebPageFault::cannotStart);
        EXPECT_EQ(ended, 0);
        EXPECT_EQ(ground->grab().toImage().pixelColor(160, 100), kGround);
        ground.reset();
    }
    std::filesystem::remove(plain);
}

}  // namespace
}  // namespace velorin::testing
