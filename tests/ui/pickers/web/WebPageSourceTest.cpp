// SPDX-License-Identifier: GPL-3.0-or-later
// The web page source offscreen against a loopback HTTP server: snapshots of
// a solid-colour page, the addresses the controller posts, redirections, an
// address that is none, and untrusted pages that try to leave their box, each
// reporting through its title. (This is the page's process's side; the layer
// the home view shows is WebPageLayerTest's.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <filesystem>

#include "core/NotificationDefines.h"
#include "home/BackgroundItem.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/TempHome.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/MainQueuePump.h"
#include "ui/pickers/EmbeddedWebViewCoordinator.h"
#include "ui/pickers/SafariWebView.h"
#include "ui/pickers/UntrustedWebProfile.h"

namespace velorin::testing {
namespace {

// The whole program's HOME: nothing of the web engine may land under it.
test::TempHome& programHome() {
    // Built on the first call and kept until the program exits, so each caller gets the same
    // folder.
    static test::TempHome home;
    return home;
}
// The comma expression calls programHome() for its effect and yields true. As a namespace-scope
// constant it is initialised while the program starts, so the home exists before a test body or
// the web engine can ask for one.
const bool kHomeMade = (programHome(), true);

using ui::EmbeddedWebView;
using ui::SafariWebView;
using ui::WebViewModel;

// The zero margin lets the colour fill the view to its edges, so a sample from the middle of a
// snapshot meets nothing but the background. The fixed title lets a test tell that the document
// was parsed.
std::string solidPage(const char* colour) {
    return std::string("<html><head><title>Solid</title></head><body style=\"margin:0;background:") + colour +
           "\"></body></html>";
}

// Records the addresses the desktop would have been asked to open.
class DesktopRecorder : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public Q_SLOTS:
    // QDesktopServices finds this slot by its name, "open", and passes a QUrl, so the name and
    // signature must stay as they are and the class needs its Q_OBJECT.
    void open(const QUrl& url) { opened << url.toString(); }
};

// Each test gets its own server, pump and list of snapshots. Tests call show() first, because
// page(), snapshotShows() and the view itself have nothing to work on before it.
class WebPageSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::setMainThread();
        pump = std::make_unique<ui::MainQueuePump>();
        server.setAnswer("/green", test::LoopbackHttpServer::page(solidPage("#20C040")));
        server.setAnswer("/red", test::LoopbackHttpServer::page(solidPage("#E02020")));
        // The target is built from baseUrl() at run time, so it names the same server that answers
        // the redirection.
        server.setAnswer("/redirect", test::LoopbackHttpServer::redirect(server.baseUrl() + "/red"));
    }
    void TearDown() override {
        view.reset();
        // Deleting the view can leave objects queued with deleteLater(). They are destroyed here,
        // while the pump still exists, rather than at some later turn of the event loop in another
        // test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pump.reset();
    }
    std::string url(const std::string& path) const { return server.baseUrl() + path; }

    // A shown source of `link` whose snapshots are kept.
    SafariWebView* show(const std::string& link, QSize size = {320, 200}) {
        // A second call replaces the first view: the new one is built before the assignment
        // destroys the old one. Earlier snapshots stay in `buffers`, so a test that counts them
        // has to clear the list itself.
        model = std::make_shared<WebViewModel>(link);
        view = std::make_unique<SafariWebView>([this](const media::PixelBufferRef& b) { buffers.push_back(b); }, model);
        view->resize(size);
        view->show();
        (void)QTest::qWaitForWindowExposed(view.get(), 3000);
        return view.get();
    }
    // Updates the view until a snapshot's middle shows `colour`.
    bool snapshotShows(QColor colour, int ms = 8000) {
        // Polls because the first snapshots may be taken before the page has painted. Each round
        // asks for an update, gives it 50 ms and then judges the newest buffer, so older colours
        // in the list do not matter.
        return waitUntil([&] {
            view->updateView();
            QTest::qWait(50);
            if (buffers.empty()) return false;
            const auto& b = buffers.back();
            media::PixelBufferLock lock(b, media::PixelBuffer::readOnly);
            // Steps down half the rows by the stride, not by the width, because rows may be
            // padded, then across half the columns at 4 bytes each. For a 320 by 200 buffer that
            // is row 100 and byte 640 within it. The bytes lie in BGRA order, hence p[2] for red
            // and p[0] for blue.
            const uint8_t* p = b->baseAddress() + b->bytesPerRow() * (b->height() / 2) + 4 * (b->width() / 2);
            return near(QColor(p[2], p[1], p[0], p[3]), colour, 6);
        }, ms);
    }
    EmbeddedWebView::Coordinator* page() const { return view->bridge()->coordinator(); }

    std::unique_ptr<ui::MainQueuePump> pump;
    test::LoopbackHttpServer server{404, "missing"};
    std::shared_ptr<WebViewModel> model;
    std::unique_ptr<SafariWebView> view;
    // Declared after the view and so destroyed before it, while the view's callback still writes
    // here. TearDown therefore resets the view explicitly instead of leaving it to the members'
    // destruction.
    std::vector<media::PixelBufferRef> buffers;
};

TEST_F(WebPageSourceTest, ASolidPageGivesBuffersOfTheViewsPixelSizeAndColour) {
    show(url("/green"));
    ASSERT_TRUE(waitUntil([&] { return model->didFinishLoading(); }, 10000));
    EXPECT_EQ(model->pageTitle(), "Solid");
    EXPECT_EQ(model->link(), url("/green"));
    ASSERT_TRUE(snapshotShows(QColor(0x20, 0xC0, 0x40)));
    const auto& buffer = buffers.back();
    // The view's size is in logical pixels and the buffer's in device pixels: 320 wide at a ratio
    // of 1.5 gives 480.
    const qreal ratio = view->devicePixelRatioF();
    EXPECT_EQ(buffer->width(), qRound(view->width() * ratio));
    EXPECT_EQ(buffer->height(), qRound(view->height() * ratio));
    EXPECT_EQ(buffer->format(), media::PixelFormat::BGRA);
    EXPECT_EQ(buffer->bytesPerRow() % 64, 0u);
    // The many updateView() calls made while waiting for the colour took snapshots without
    // starting another load.
    EXPECT_EQ(view->bridge()->loadsStarted(), 1);
}

TEST_F(WebPageSourceTest, PostedAddressesLoadOnceNumbersNothingAndLinkFollowsTheRedirection) {
    show(url("/green"));
    auto& center = notify::NotificationCenter::defaultCenter();
    // The address the view was made with, posted as the controller chose it: no second load.
    center.post(NotificationDefines::changeWebUrl, url("/green"));
    // A payload that is no string, then a string that is no address: neither may start a load or
    // disturb the one under way.
    center.post(NotificationDefines::changeWebUrl, 42);
    center.post(NotificationDefines::changeWebUrl, std::string("not an address"));
    ASSERT_TRUE(waitUntil([&] { return model->didFinishLoading(); }, 10000));
    // Leaves time for an unwanted second load to start, so that the counts below would show it.
    QTest::qWait(200);
    EXPECT_EQ(view->bridge()->loadsStarted(), 1);
    EXPECT_EQ(server.requestsFor("/green"), 1u);

    center.post(NotificationDefines::changeWebUrl, url("/redirect"));
    ASSERT_TRUE(waitUntil([&] { return model->link() == url("/red"); }, 10000));
    // One load for /green and one for /redirect. The hop to /red happens inside the second load
    // and is not counted as a third.
    EXPECT_EQ(view->bridge()->loadsStarted(), 2);
    EXPECT_EQ(server.requestsFor("/redirect"), 1u);
    ASSERT_TRUE(snapshotShows(QColor(0xE0, 0x20, 0x20)));
}

// A view taken off the screen, as the home view's layer of an address it
// drops is until it goes, loads no posted address; shown again, it loads the
// last one posted meanwhile.
TEST_F(WebPageSourceTest, AHiddenViewLoadsThePostedAddressOnlyWhenShownAgain) {
    show(url("/green"));
    ASSERT_TRUE(waitUntil([&] { return model->didFinishLoading(); }, 10000));
    auto& center = notify::NotificationCenter::defaultCenter();
    view->hide();
    // Two addresses are posted while hidden so that the test can tell the last one from a queue:
    // /red replaces /missing, which the server never sees even after the view is shown again.
    center.post(NotificationDefines::changeWebUrl, url("/missing"));
    center.post(NotificationDefines::changeWebUrl, url("/red"));
    QTest::qWait(300);
    EXPECT_EQ(view->bridge()->loadsStarted(), 1);
    EXPECT_EQ(server.requestsFor("/red"), 0u);

    view->show();
    ASSERT_TRUE(waitUntil([&] { return server.requestsFor("/red") == 1; }, 10000));
    EXPECT_EQ(view->bridge()->loadsStarted(), 2);
    EXPECT_EQ(server.requestsFor("/missing"), 0u);
    ASSERT_TRUE(snapshotShows(QColor(0xE0, 0x20, 0x20)));
}

TEST_F(WebPageSourceTest, ALinkThatIsNoAddressLoadsNothingAndSnapshotsTheEmptyView) {
    show("not a url");
    EXPECT_EQ(view->bridge()->loadsStarted(), 0);
    for (int i = 0; i < 3; ++i) {
        view->updateView();
        QTest::qWait(60);
    }
    // Snapshots do not depend on a page having loaded: the empty view still delivers a buffer of
    // its full pixel size.
    ASSERT_TRUE(waitUntil([&] { return !buffers.empty(); }));
    EXPECT_EQ(buffers.back()->width(), qRound(view->width() * view->devicePixelRatioF()));
    EXPECT_FALSE(model->didFinishLoading());
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(WebPageSourceTest, UpdatesAreCoalescedAtMostOneBufferATrigger) {
    show(url("/green"));
    ASSERT_TRUE(snapshotShows(QColor(0x20, 0xC0, 0x40)));
    // Drops the snapshots gathered while waiting for the colour, so the counts below concern the
    // burst alone.
    buffers.clear();
    // No events are processed between these calls, so all 50 requests are pending together. One or
    // two buffers afterwards show that they were merged.
    for (int i = 0; i < 50; ++i) view->updateView();
    QTest::qWait(200);
    EXPECT_GE(buffers.size(), 1u);
    EXPECT_LE(buffers.size(), 2u);
}

TEST_F(WebPageSourceTest, UntrustedPagesStayInTheirBox) {
    DesktopRecorder desktop;
    for (const char* scheme : {"mailto", "velorin", "file"}) QDesktopServices::setUrlHandler(scheme, &desktop, "open");
    // The certificate names the very address the page is asked for, so the missing issuer is what
    // stands against it, not a wrong host name.
    const test::SelfSignedCertificate certificate("IP:127.0.0.1");
    test::LoopbackHttpsServer https(certificate, 200, "<html><head><title>Secret</title></head><body>secret</body></html>");
    // The timer belongs to the document that set it. If the navigation before it succeeded, that
    // document would be gone and its title would never become "stayed", so this title proves that
    // the page is still there 600 ms later.
    const std::string stay = "setTimeout(function(){document.title='stayed'},600);";
    struct Case {
        const char* path;
        std::string script;
        std::string title;
    };
    // Each script ends by writing its outcome into the title. A refused window.open() returns null
    // and gives "blocked"; a dialog nobody answers returns false from confirm() and null from
    // prompt(); code 1 is the geolocation standard's permission denied.
    const Case cases[] = {
        {"/file", "location.href='file:///etc/hostname';" + stay, "stayed"},
        {"/velorin", "location.href='velorin://settingview';" + stay, "stayed"},
        {"/frame", "var f=document.createElement('iframe');f.src='file:///etc/hostname';document.body.appendChild(f);" + stay,
         "stayed"},
        {"/mailto", "var a=document.createElement('a');a.href='mailto:someone@velorin.example';document.body.appendChild(a);"
                    "a.click();" + stay, "stayed"},
        {"/open", "var w=window.open('" + url("/green") + "');document.title=w?'opened':'blocked';", "blocked"},
        {"/dialogs", "alert('x');document.title='confirm:'+confirm('y')+':'+prompt('z');", "confirm:false:null"},
        {"/camera", "navigator.mediaDevices.getUserMedia({video:true,audio:true}).then(function(){document.title='granted'},"
                    "function(e){document.title='denied'});", "denied"},
        {"/location", "navigator.geolocation.getCurrentPosition(function(){document.title='granted'},"
                      "function(e){document.title='denied:'+e.code});", "denied:1"},
        {"/notify", "Notification.requestPermission().then(function(p){document.title='notify:'+p});", "notify:denied"},
        {"/download", "location.href='/attachment';" + stay, "stayed"},
    };
    // The headers make this answer a download instead of a page to show, so the document that
    // asked for it stays in place and its timer can still run.
    server.setAnswer("/attachment", {200, "not for the disk",
                                     "Content-Type: application/octet-stream\r\n"
                                     "Content-Disposition: attachment; filename=\"taken.bin\"\r\n"});
    for (const auto& c : cases) {
        // The script stands inside the body because some cases append to document.body at once.
        // The title "start" matches no expected outcome, so the wait cannot end before the script
        // has spoken.
        server.setAnswer(c.path, test::LoopbackHttpServer::page("<html><head><title>start</title></head><body><script>" +
                                                                c.script + "</script></body></html>"));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        show(url(c.path));
        // Expectations that do not end the test are used from here on, so one failing case still
        // lets the others run and the URL handlers be removed at the end.
        EXPECT_TRUE(waitUntil([&] { return page()->title() == QString::fromStdString(c.title); }, 10000))
            << page()->title().toStdString();
        EXPECT_EQ(page()->url().toString().toStdString(), url(c.path));
    }
    EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.join(' ').toStdString();
    // No window but the source itself.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 1);
    const std::string downloads = page()->profile()->downloadPath().toStdString();
    EXPECT_FALSE(std::filesystem::exists(downloads + "/taken.bin"));

    // A page whose certificate nobody vouches for is not shown.
    show("https://127.0.0.1:" + std::to_string(https.port()) + "/");
    // There is no event to wait for when a page must not appear, so the test gives it a fixed time
    // and then looks.
    QTest::qWait(1500);
    EXPECT_FALSE(model->didFinishLoading());
    EXPECT_NE(page()->title(), QStringLiteral("Secret"));
    // The handlers are registered for the whole process and point at the local recorder, so they
    // are taken away before it goes out of scope.
    for (const char* scheme : {"mailto", "velorin", "file"}) QDesktopServices::unsetUrlHandler(scheme);
}

TEST_F(WebPageSourceTest, TheProfileIsOffTheRecordAndWritesNothingUnderHome) {
    show(url("/green"));
    ASSERT_TRUE(waitUntil([&] { return model->didFinishLoading(); }, 10000));
    EXPECT_TRUE(ui::untrustedWebProfile()->isOffTheRecord());
    EXPECT_EQ(page()->profile(), ui::untrustedWebProfile());
    // The view goes first, so that files written while a page is being torn down are found as
    // well.
    view.reset();
    std::vector<std::string> found;
    std::error_code error;
    // The home is shared by the whole program, so the walk also finds what earlier tests in the
    // same run left behind.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(programHome().path(), error)) {
        const std::string path = entry.path().string();
        if (path.find("WebEngine") != std::string::npos || path.find("webengine") != std::string::npos)
            found.push_back(path);
    }
    // The message is evaluated on failure alone, when the list has an entry, so front() is not
    // called on an empty vector.
    EXPECT_TRUE(found.empty()) << found.front();
}

}  // namespace
}  // namespace velorin::testing

#include "WebPageSourceTest.moc"
