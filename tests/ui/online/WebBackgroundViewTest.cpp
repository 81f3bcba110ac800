// SPDX-License-Identifier: GPL-3.0-or-later
// The online-backgrounds window offscreen against a loopback photo service:
// categories and their highlight, the search field, paging as the last photo
// scrolls into view, the photographer's row, the progress bar.
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "platform/bundle/UserDefaults.h"
#include "platform/log/Log.h"
#include "tests/ui/online/OnlineFixture.h"
#include "ui/base/QD_Color.h"
#include "ui/pickers/PhotoGrid.h"
#include "ui/pickers/RemoteThumbnails.h"
#include "ui/pickers/WebBackgroundView.h"
#include "ui/widgets/NSFTextField.h"
#include "ui/widgets/QDButton.h"
#include "ui/widgets/SetupNotice.h"

using namespace velorin;
using namespace velorin::testing;
using velorin::ui::WebBackgroundView;

namespace {

// The path alone, without the query. Counting compares it with a request's path, while the tests
// compare the full target to see the query and page number.
const std::string kSearchPath = "/search/photos";

// Windows are made by open(), owned by views_ and taken down by close(), so the tests hold only
// borrowed pointers. The service answers by path and not by query: whatever open() or a test last
// set for kSearchPath is what the next search gets, whichever category or page it asks for.
class WebBackgroundViewTest : public OnlineFixture {
protected:
    // The preview and portrait answers are in place before a window exists, because a window asks
    // for them on its own once a page has arrived.
    WebBackgroundViewTest() {
        server.answer("/thumb", {200, jpeg, "image/jpeg"});
        for (int i = 0; i < 120; ++i) {
            server.answer("/thumb/" + std::to_string(i), {200, jpeg, "image/jpeg"});
            server.answer("/head/" + std::to_string(i), {200, jpeg, "image/jpeg"});
        }
    }

    // close() takes the window out of views_, so the loop ends when the vector is empty. This has
    // to happen in the derived destructor: the inherited server, which loading previews still talk
    // to, is destroyed only after it.
    ~WebBackgroundViewTest() override {
        while (!views_.empty()) close(views_.back().get());
    }

    // Shows a new window after the service answers `reply`, and waits for the first page.
    WebBackgroundView* open(const std::string& reply) {
        server.answer(kSearchPath, {200, reply});
        // The raw pointer stays good when views_ grows, since growing moves the unique_ptrs and
        // not the windows they own.
        auto* view = views_.emplace_back(std::make_unique<WebBackgroundView>()).get();
        // The source must be set before show(), because showing the window is what starts the
        // first search.
        view->model().setServiceSource([this] { return service(); });
        view->resize(712, 535);
        view->show();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return the window. A timeout is recorded and the test goes on.
        EXPECT_TRUE(waitUntil([&] { return !view->model().quering(); }, 10000));
        return view;
    }

    // Closes a window once its previews have stopped loading.
    void close(WebBackgroundView* view) {
        EXPECT_TRUE(waitUntil([&] { return view->thumbnails().idle(); }, 10000));
        // Erasing the owner destroys the window, so the caller's pointer must not be used
        // afterwards.
        std::erase_if(views_, [&](const auto& v) { return v.get() == view; });
    }

    std::vector<std::unique_ptr<WebBackgroundView>> views_;

    std::size_t searches() const { return server.count(kSearchPath); }

    // The target of the last search asked.
    std::string lastSearch() const {
        // A later match overwrites an earlier one, so the last search in the request list is
        // returned, or an empty string if there was none.
        std::string target;
        for (const auto& r : server.requests())
            if (r.path == kSearchPath) target = r.target;
        return target;
    }

    void scrollToEnd(WebBackgroundView* view) {
        // The grid's new height reaches the scroll bar through posted layout
        // requests: wait until its range has settled, then go to its end.
        auto* bar = view->scrollArea()->verticalScrollBar();
        // No range equals -1, so at least two passes are needed. Maxima of 0, 900, 900 settle on
        // the third pass: 0 is refused, 900 differs from 0, then 900 repeats. If the whole grid
        // fits, the maximum stays 0, the wait runs its full 2000 ms and the ignored result lets
        // the method go on.
        int last = -1;
        waitUntil([&] {
            QApplication::processEvents();
            const bool settled = bar->maximum() > 0 && bar->maximum() == last;
            last = bar->maximum();
            return settled;
        }, 2000);
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
};

TEST_F(WebBackgroundViewTest, OpensOnOfficeBackgroundsUnderAHighlightedZoom) {
    auto* view = open(photos(6));
    EXPECT_GE(view->minimumHeight(), 535);
    ASSERT_EQ(view->categoryButtons().size(), 7u);
    EXPECT_EQ(searches(), 1u);
    // The opening search already asks for office backgrounds although "Zoom" is the selected
    // category.
    EXPECT_EQ(lastSearch(), "/search/photos?query=office%20background&page=1&per_page=30");
    EXPECT_EQ(view->model().bgItems().size(), 6u);

    // The selected "Zoom" shows its highlight; "office" shows none until hovered.
    auto* zoom = view->categoryButtons()[0];
    auto* office = view->categoryButtons()[1];
    // The same point near the top edge is read in both buttons, so the difference in colour comes
    // from the highlight and not from where it is sampled.
    const QPoint highlight(120, 4);
    EXPECT_TRUE(near(pixel(grabImage(zoom), highlight), ui::QD_Color::qd_black()));
    EXPECT_FALSE(near(pixel(grabImage(office), highlight), ui::QD_Color::qd_black()));
    mouseEnter(office, {60, 16});
    EXPECT_TRUE(view->model().categoryItems()[1]->hover());
    EXPECT_TRUE(near(pixel(grabImage(office), highlight), ui::QD_Color::qd_black()));
    mouseLeave(office);
    EXPECT_FALSE(view->model().categoryItems()[1]->hover());
    EXPECT_FALSE(near(pixel(grabImage(office), highlight), ui::QD_Color::qd_black()));

    // A category click searches it afresh.
    QTest::mouseClick(office, Qt::LeftButton, {}, QPoint(60, 16));
    // Both conditions are needed: the count reaches 2 as soon as the request arrives, while the
    // model is still waiting for the answer.
    ASSERT_TRUE(waitUntil([&] { return searches() == 2 && !view->model().quering(); }, 10000));
    // This target equals the one of the opening search, so it is the count of 2 that proves a new
    // search, and the selected flags that show the category changed.
    EXPECT_EQ(lastSearch(), "/search/photos?query=office%20background&page=1&per_page=30");
    EXPECT_TRUE(view->model().categoryItems()[1]->selected());
    EXPECT_FALSE(view->model().categoryItems()[0]->selected());
}

TEST_F(WebBackgroundViewTest, AServiceThatCannotBeAskedIsNamedInTheWindowAndTheLog) {
    struct Case {
        ui::PhotoService service;
        const char* title;
        const char* setting;  // the user default the notice names
        const char* logged;
    };
    // Each case spoils one thing: an empty key, a key with spaces, and a plain http address given
    // together with the fixture's usual key.
    const Case cases[] = {
        {{server.baseUrl(), ""}, "Online photos need an access key", "PhotoServiceAccessKey", "no access key is set"},
        {{server.baseUrl(), "key with spaces"}, "access key cannot be used", "PhotoServiceAccessKey",
         "holds characters other than"},
        {{"http://photos.example", kTestAccessKey}, "address cannot take the access key", "PhotoServiceURL",
         "goes only to an https service"},
    };
    const QString defaultsFile = QString::fromStdString(bundle::UserDefaults::standard().path());
    for (const Case& c : cases) {
        // A fresh capture for each case keeps an earlier case's log lines out of the count below.
        log::Capture logged;
        WebBackgroundView view;
        view.model().setServiceSource([&] { return c.service; });
        view.resize(712, 535);
        view.show();
        // Checked straight after show() without waiting: the notice must not depend on a request
        // having been tried.
        ASSERT_TRUE(view.notice()->isVisible()) << c.title;
        EXPECT_FALSE(view.scrollArea()->isVisible());
        EXPECT_TRUE(view.notice()->title().contains(QString::fromUtf8(c.title))) << view.notice()->title().toStdString();
        EXPECT_TRUE(view.notice()->body().contains(QString::fromUtf8(c.setting)));
        EXPECT_TRUE(view.notice()->body().contains(defaultsFile)) << view.notice()->body().toStdString();
        EXPECT_TRUE(view.notice()->body().contains(QStringLiteral("README")));
        EXPECT_TRUE(waitUntil([&] { return logged.countContaining(c.logged) == 1; })) << c.logged;
    }
    EXPECT_EQ(searches(), 0u) << "nothing was asked";

    // Once the service can be asked, the photos take the notice's place.
    auto* view = open(photos(3));
    EXPECT_FALSE(view->notice()->isVisible());
    EXPECT_TRUE(view->scrollArea()->isVisible());
    EXPECT_EQ(view->model().bgItems().size(), 3u);
}

TEST_F(WebBackgroundViewTest, TheScrollBarLeavesTheWholeThirdColumnInView) {
    auto* view = open(photos(3));
    QApplication::processEvents();
    QWidget* viewport = view->scrollArea()->viewport();
    EXPECT_GE(viewport->width(), 560);
    const QRect third = view->grid()->cellRect(2);
    // The cell is in the grid's coordinates and has to be mapped to the viewport to be compared
    // with its width. QRect's right edge is the last pixel inside, so in a viewport 560 wide the
    // largest x that passes is 559.
    const QPoint right = view->grid()->mapTo(viewport, third.topRight());
    EXPECT_LT(right.x(), viewport->width()) << "the last column is cut off";
    const int barLeft = view->scrollArea()->verticalScrollBar()->mapTo(view->scrollArea(), QPoint(0, 0)).x();
    // Both values are in the scroll area's coordinates. right() is the viewport's last pixel, so
    // the bar may start at the next one at the earliest.
    EXPECT_GT(barLeft, viewport->geometry().right()) << "the scroll bar covers the photos";
}

TEST_F(WebBackgroundViewTest, ReturnInTheSearchFieldSearchesTheTypedText) {
    auto* view = open(photos(3));
    QTest::keyClicks(view->searchField(), "red car");
    // Typing alone must not search, so the count is still the one from opening.
    EXPECT_EQ(searches(), 1u);
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return searches() == 2 && !view->model().quering(); }, 10000));
    EXPECT_EQ(lastSearch(), "/search/photos?query=red%20car&page=1&per_page=30");
    for (const auto& category : view->model().categoryItems()) EXPECT_FALSE(category->selected());
    EXPECT_EQ(view->model().bgItems().size(), 3u);
}

TEST_F(WebBackgroundViewTest, TheLastPhotoInViewAsksForTheNextPage) {
    auto* view = open(photos(30));
    EXPECT_EQ(searches(), 1u) << "the first rows hold no last photo";
    // The answer for page two has to replace page one's before the scroll that asks for it.
    server.answer(kSearchPath, {200, photos(30, 30)});
    scrollToEnd(view);
    ASSERT_TRUE(waitUntil([&] { return view->model().bgItems().size() == 60 && !view->model().quering(); }, 10000));
    EXPECT_EQ(lastSearch(), "/search/photos?query=office%20background&page=2&per_page=30");
    EXPECT_EQ(searches(), 2u);

    // While a page is under way, the end asks nothing more.
    auto slow = velorin::test::LoopbackRouteServer::Answer{200, photos(30, 60)};
    // The delay holds the third request open long enough for the bar to leave the end and come
    // back to it while the page is still loading.
    slow.delay = std::chrono::milliseconds(400);
    server.answer(kSearchPath, slow);
    scrollToEnd(view);
    ASSERT_TRUE(waitUntil([&] { return view->model().quering(); }, 5000));
    auto* bar = view->scrollArea()->verticalScrollBar();
    bar->setValue(0);
    QApplication::processEvents();
    // The last photo comes into view a second time here. Were this to ask again, the count below
    // would be 4 and not 3: one for the opening and one for each of the two further pages.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return view->model().bgItems().size() == 90; }, 10000));
    EXPECT_EQ(searches(), 3u);
    EXPECT_EQ(lastSearch(), "/search/photos?query=office%20background&page=3&per_page=30");
}

TEST_F(WebBackgroundViewTest, AnEmptyLastCellAsksNothing) {
    // The last entry has no preview: it has no photo button to come into view.
    std::string reply = photos(2);
    // The last quoted "thumb" belongs to the last entry. Including the quotes keeps the search
    // from matching an address such as /thumb/1.
    reply.replace(reply.rfind("\"thumb\""), 7, "\"small\"");
    auto* view = open(reply);
    ASSERT_EQ(view->model().bgItems().size(), 2u);
    EXPECT_FALSE(view->model().bgItems()[1]->thumbnailUrl);
    scrollToEnd(view);
    // The condition never holds, so this simply lets 200 ms pass in which a stray request could
    // show up.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(searches(), 1u);
}

TEST_F(WebBackgroundViewTest, ThePhotographersRowOpensTheirPageAndThePhotoDownloads) {
    std::string reply = photos(3);
    // Entry 0 stays complete, which gives the full row that the two shortened ones are measured
    // against.
    auto json = nlohmann::json::parse(reply);
    json["results"][1]["user"].erase("profile_image");  // name only
    json["results"][2]["user"].erase("links");          // portrait only
    auto* view = open(json.dump());
    auto* grid = view->grid();
    std::vector<std::string> opened;
    // Stands in for opening a page and records the address. It holds a reference to the local
    // vector, so the grid may be clicked only while this test body runs.
    grid->openUrl = [&](const std::string& url, QRect) {
        opened.push_back(url);
        return true;
    };
    const QRect full = grid->authorRect(0), nameOnly = grid->authorRect(1), portraitOnly = grid->authorRect(2);
    EXPECT_GT(full.width(), 24);
    EXPECT_GT(nameOnly.width(), 0);
    EXPECT_LT(nameOnly.width(), full.width());
    EXPECT_EQ(portraitOnly.width(), 24);
    QTest::mouseClick(grid, Qt::LeftButton, {}, full.center());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], server.url("/people/0"));
    QTest::mouseClick(grid, Qt::LeftButton, {}, portraitOnly.center());
    EXPECT_EQ(opened.size(), 1u) << "no page address: nothing opens";

    // The previews arrive; a click on one downloads it, the bar grows and goes.
    ASSERT_TRUE(waitUntil([&] { return view->thumbnails().started() >= 5; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !view->thumbnails().image(server.url("/thumb/0"), {176, 104}).isNull(); }, 10000));
    velorin::test::LoopbackRouteServer::Answer picture{200, jpeg, "image/jpeg"};
    // Six pieces with 60 ms pauses stretch the download to roughly a third of a second, so a
    // progress above 0 can be seen before it ends.
    picture.pieces = 6;
    picture.pause = std::chrono::milliseconds(60);
    server.answer("/raw/0", picture);
    const QRect cell = grid->cellRect(0);
    QTest::mouseClick(grid, Qt::LeftButton, {}, cell.topLeft() + QPoint(100, 20));
    ASSERT_TRUE(waitUntil([&] { return view->model().bgItems()[0]->progress() > 0; }, 10000));
    const double progress = view->model().bgItems()[0]->progress();
    QImage shot = grabImage(grid);
    QColor bar = ui::QD_Color::qd_brand();
    // The sample is at the cell's left edge, which the bar covers however small the progress is.
    EXPECT_TRUE(near(pixel(shot, cell.topLeft() + QPoint(0, 50)), bar, 60)) << progress;
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 1; }, 10000));
    EXPECT_EQ(view->model().bgItems()[0]->progress(), 0);
}

TEST_F(WebBackgroundViewTest, PreviewsComeFromDiskOnASecondOpening) {
    {
        auto* view = open(photos(6));
        // All six previews must have arrived before the window closes, otherwise the second window
        // would have reason to ask the service for the rest.
        ASSERT_TRUE(waitUntil(
            [&] {
                for (int i = 0; i < 6; ++i)
                    if (view->thumbnails().image(server.url("/thumb/" + std::to_string(i)), {176, 104}).isNull())
                        return false;
                return true;
            },
            10000));
        close(view);
    }
    const auto thumbsAsked = [&] {
        std::size_t n = 0;
        // rfind with position 0 matches only at the start of the path, and the comparison adds 1
        // or 0 to the count.
        for (const auto& r : server.requests()) n += r.path.rfind("/thumb/", 0) == 0;
        return n;
    };
    const auto before = thumbsAsked();
    EXPECT_EQ(before, 6u);
    auto* again = open(photos(6));
    ASSERT_TRUE(waitUntil([&] { return !again->thumbnails().image(server.url("/thumb/5"), {176, 104}).isNull(); }, 10000));
    // The preview was shown, yet the count is still 6: it did not come from the service.
    EXPECT_EQ(thumbsAsked(), before);
}

}  // namespace
