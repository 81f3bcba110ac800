// SPDX-License-Identifier: GPL-3.0-or-later
// The update window offscreen against the loopback update service: the
// progress pane while it checks, the result after, the button row only for a
// newer release, the button's hover fill and what its click opens.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/DataCategory.h"
#include "platform/bundle/UserDefaults.h"
#include "platform/desktop/Desktop.h"
#include "platform/log/Log.h"
#include "tests/support/TempHome.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/settings/UpdateView.h"
#include "ui/widgets/QDButton.h"
#include "ui/widgets/SetupNotice.h"

using namespace velorin;
using velorin::testing::grabImage;
using velorin::testing::near;
using velorin::testing::pixel;
using velorin::testing::waitUntil;
using velorin::ui::QD_Color;
using velorin::ui::UpdateView;

namespace {

// Builds the JSON body the service sends. The notes go in as Base64, as the check expects them,
// and the version is fixed at 4.2 because openAndCheck waits for that text.
std::string answerWith(const std::string& publishTime, const std::string& notes, bool link = false) {
    nlohmann::json a = {{"productVersion", "4.2"}, {"publishTime", publishTime}};
    a["description"] = DataCategory::base64String(DataCategory::Bytes(notes.begin(), notes.end()));
    // The link differs from the product page in the string table, so a test can tell which of the
    // two a click opened.
    if (link) a["link"] = "https://downloads.example/velorin.run";
    return a.dump();
}

// Fixture with a build dated 20230101 and a loopback service in the user defaults, so an answer
// dated 20230215 is newer and one dated 20230101 is not. Opening a page runs a script in the
// test's home that records its arguments, so a test can read what a click asked for.
class UpdateViewTest : public ::testing::Test {
protected:
    UpdateViewTest() : resources("20230101"), service(home.path()) {
        // A stand-in xdg-open that writes down its arguments.
        opened = home.path() + "/opened.txt";
        const std::string script = home.path() + "/xdg-open";
        // The script writes to a .part file and then renames it, so opened.txt appears only once
        // it is complete. A test may therefore read it as soon as it exists. Each argument goes on
        // a line of its own.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << opened << ".part' && mv '" << opened
                              << ".part' '" << opened << "'\n";
        // The stream above is a temporary that closes at the end of its statement, so the script
        // is fully written by now. It needs the execute permission to be run as a program.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // /bin/false does nothing but exit with a failure, which leaves the script as the one
        // program here that can record an address.
        desktop::setPrograms({"/bin/false", script});
    }
    // The program list outlives the fixture, while the script belongs to this test's home, so the
    // list is reset for the tests that follow.
    ~UpdateViewTest() override { desktop::setPrograms({}); }

    // Shows a new window and waits for its check to end.
    std::unique_ptr<UpdateView> openAndCheck(const std::string& answer) {
        // The answer has to be in place before show(), because showing the window is what starts
        // the check.
        service.server.setAnswer(200, answer);
        auto view = std::make_unique<UpdateView>();
        view->adjustSize();
        view->show();
        // No event loop has run since show(), so the answer cannot have been delivered yet and the
        // window must still be in its checking state.
        EXPECT_TRUE(view->model().checking());
        EXPECT_TRUE(view->progressPane()->isVisible());
        EXPECT_FALSE(view->resultPane()->isVisible());
        EXPECT_TRUE(view->slider()->isVisible());
        // Before an answer no title stands without its value.
        for (const char* title : {"releaseVersionTitle", "releaseDateTitle"})
            EXPECT_FALSE(view->findChild<QLabel*>(title)->isVisible()) << title;
        // A failed check ends checking too, so the version is awaited as well. If the 15 seconds
        // run out the expectation fails, but the view is still returned and the caller goes on.
        EXPECT_TRUE(waitUntil([&] { return !view->model().checking() && view->model().releaseVersion() == "4.2"; },
                              15000));
        return view;
    }

    // Declared first because members are built in this order and the service writes its
    // certificate under home.path(). Destruction runs the other way, so the home goes last.
    test::TempHome home;
    velorin::testing::TempResources resources;
    velorin::testing::MainQueueOnEventLoop mainQueue;
    velorin::testing::LoopbackUpdateService service;
    std::string opened;
};

TEST_F(UpdateViewTest, ProgressPaneAtOnceThenTheResultWithTheButtonForANewerRelease) {
    auto view = openAndCheck(answerWith("20230215", "----en----\nNew things"));
    EXPECT_EQ(view->width(), 520);
    EXPECT_FALSE(view->progressPane()->isVisible());
    EXPECT_TRUE(view->resultPane()->isVisible());
    EXPECT_FALSE(view->slider()->isRunning());
    EXPECT_EQ(view->findChild<QLabel*>("releaseVersion")->text(), "4.2");
    // The date 20230215 is shown with the day first. The notes below have lost their section
    // marker line and keep only the text under it.
    EXPECT_EQ(view->findChild<QLabel*>("releaseDate")->text(), "15-02-2023");
    for (const char* title : {"releaseVersionTitle", "releaseDateTitle"})
        EXPECT_TRUE(view->findChild<QLabel*>(title)->isVisible()) << title;
    EXPECT_EQ(view->notes()->text(), "New things");
    EXPECT_TRUE(view->buttonRow()->isVisible());
    EXPECT_EQ(view->updateButton()->size(), QSize(162, 32));
    // Both panes share one place.
    EXPECT_EQ(view->resultPane()->geometry(), view->progressPane()->geometry());
}

// Measures a window that offers a release, then compares one whose answer has the build's own
// date, 20230101. Equal dates do not count as newer, so the row is hidden but must not let the
// layout move.
TEST_F(UpdateViewTest, WithoutANewerReleaseTheButtonRowKeepsItsPlaceAndTakesNoClick) {
    auto newer = openAndCheck(answerWith("20230215", "----en----\nNew things"));
    const QRect rowWhenShown = newer->buttonRow()->geometry();
    const QRect notesWhenShown = newer->notesArea()->geometry();
    // The rectangles are copies, so they stay valid after the first window is gone.
    newer.reset();

    auto view = openAndCheck(answerWith("20230101", "----en----\nNew things"));
    EXPECT_FALSE(view->buttonRow()->isVisible());
    // Without a newer release the message takes the place of the notes, even though the answer did
    // carry some.
    EXPECT_EQ(view->notes()->text(), ui::Resources::text("Update_Window_Message_NewVersion"));
    EXPECT_EQ(view->notesArea()->geometry(), notesWhenShown);
    EXPECT_EQ(view->buttonRow()->geometry(), rowWhenShown);
    // Where the button would be, the card shows and a click opens nothing.
    auto* card = view->findChild<QWidget*>("card");
    // A hidden widget keeps its geometry, so the button's centre can still be worked out. It is in
    // the row's coordinates and is mapped to the card from there.
    const QPoint centre = view->updateButton()->geometry().center();
    const QPoint onCard = view->buttonRow()->mapTo(card, centre);
    EXPECT_TRUE(near(pixel(grabImage(card), onCard), QD_Color::qd_black_2(), 3));
    QWidget* under = card->childAt(onCard);
    // childAt passes over hidden widgets, so the click goes to whatever a user would hit at that
    // point, or to the card itself when no child is there. The point is mapped into the widget
    // that receives it.
    QTest::mouseClick(under ? under : card, Qt::LeftButton, {}, under ? under->mapFrom(card, onCard) : onCard);
    // Proving that nothing opened needs a pause, which gives a wrongly started script time to
    // write its file.
    QTest::qWait(200);
    EXPECT_FALSE(std::filesystem::exists(opened));
}

TEST_F(UpdateViewTest, HoverFillsTheButtonWithTheDarkerBrandColour) {
    auto view = openAndCheck(answerWith("20230215", "----en----\nNew things"));
    auto* button = view->updateButton();
    // The same point is sampled three times, 8 pixels in from the left and halfway down the 32
    // pixel height, so only the hover state can change its colour.
    const QPoint inside(8, 16);
    EXPECT_TRUE(near(pixel(grabImage(button), inside), QD_Color::qd_brand()));
    velorin::testing::mouseEnter(button, inside);
    EXPECT_TRUE(near(pixel(grabImage(button), inside), QD_Color::qd_brand_1()));
    velorin::testing::mouseLeave(button);
    EXPECT_TRUE(near(pixel(grabImage(button), inside), QD_Color::qd_brand()));
}

TEST_F(UpdateViewTest, LongNotesScrollAboveTheButtonAndMarkupShowsAsText) {
    std::string notes = "----en----\n<b>x</b>\n";
    for (int i = 1; i <= 80; ++i) notes += "Line " + std::to_string(i) + " of the release notes\n";
    auto view = openAndCheck(answerWith("20230215", notes));
    // The scroll range follows once the layout has taken the new text.
    EXPECT_TRUE(waitUntil([&] { return view->notesArea()->verticalScrollBar()->maximum() > 0; }));
    // Both edges are mapped to the window so that they can be compared. The bottom is one past the
    // last pixel of the notes, so equal values mean that the two touch without overlapping.
    const int notesBottom = view->notesArea()->mapTo(view.get(), QPoint(0, view->notesArea()->height())).y();
    const int buttonTop = view->updateButton()->mapTo(view.get(), QPoint(0, 0)).y();
    EXPECT_LE(notesBottom, buttonTop);
    // Plain text keeps the label from guessing at rich text, so the tags stay visible as
    // characters. The lines are joined with a carriage return and a line feed.
    EXPECT_EQ(view->notes()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view->notes()->text().startsWith("<b>x</b>\r\nLine 1 "));
}

TEST_F(UpdateViewTest, TheButtonOpensTheBundlesProductPageAndNothingOfTheAnswer) {
    auto view = openAndCheck(answerWith("20230215", "----en----\nNew things", true));
    QTest::mouseClick(view->updateButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(opened); }, 10000));
    // The script ends each argument with a newline, so an exact match also shows that a single
    // argument was passed. The next line pins the address itself, in case the string table
    // changes.
    EXPECT_EQ(test::readFile(opened), ui::Resources::text("velorin_product_url").toStdString() + "\n");
    EXPECT_EQ(test::readFile(opened), "https://velorin.example/download\n");
}

TEST_F(UpdateViewTest, EachShowingStartsACheck) {
    auto view = openAndCheck(answerWith("20230215", "----en----\nNew things"));
    ASSERT_EQ(service.server.requests().size(), 1u);
    view->hide();
    view->show();
    // The server may count the request before the window has taken in the answer, so the end of
    // checking is awaited together with the count.
    ASSERT_TRUE(waitUntil([&] { return service.server.requests().size() == 2 && !view->model().checking(); }, 15000));
    // A check that ends without an answer leaves the last answer shown.
    service.pointDefaultsAt("");
    view->hide();
    view->show();
    EXPECT_FALSE(view->model().checking());
    EXPECT_TRUE(view->resultPane()->isVisible());
    EXPECT_EQ(view->notes()->text(), "New things");
    EXPECT_TRUE(view->notesArea()->isVisible());
    EXPECT_FALSE(view->notice()->isVisible());
}

// Covers an empty base, one that is not https and an https one with a query. Each is refused
// before anything is sent, and the user is told both the key to set and the file that holds it.
TEST_F(UpdateViewTest, AServiceThatCannotBeAskedIsNamedInTheWindowAndTheLog) {
    struct Case {
        std::string base;
        const char* title;
        const char* logged;
    };
    const Case cases[] = {
        {"", "No update service is set", "no update service is set"},
        {"http://updates.example", "address cannot be used", "must be an https address"},
        {"https://updates.example/?product=1", "address cannot be used", "must be an https address"},
    };
    const QString defaultsFile = QString::fromStdString(bundle::UserDefaults::standard().path());
    for (const Case& c : cases) {
        service.pointDefaultsAt(c.base);
        // The capture starts before the window is shown and is new for each case, so the count of
        // one below belongs to this case alone.
        log::Capture logged;
        UpdateView view;
        view.adjustSize();
        view.show();
        // Nothing is awaited here: a check that cannot be sent has already ended when show()
        // returns.
        EXPECT_FALSE(view.model().checking());
        EXPECT_TRUE(view.resultPane()->isVisible());
        ASSERT_TRUE(view.notice()->isVisible()) << c.base;
        EXPECT_FALSE(view.notesArea()->isVisible());
        EXPECT_FALSE(view.findChild<QLabel*>("releaseVersionTitle")->isVisible());
        // Nothing will fill the release row: it and its divider give the
        // notice their place, the pane starting at the card's top.
        EXPECT_FALSE(view.releaseBand()->isVisible());
        EXPECT_FALSE(view.releaseDivider()->isVisible());
        EXPECT_LT(view.resultPane()->mapTo(&view, QPoint(0, 0)).y(), 20);
        EXPECT_TRUE(view.notice()->title().contains(QString::fromUtf8(c.title))) << view.notice()->title().toStdString();
        EXPECT_TRUE(view.notice()->body().contains(QStringLiteral("UpdateServiceBase")));
        EXPECT_TRUE(view.notice()->body().contains(defaultsFile)) << view.notice()->body().toStdString();
        EXPECT_EQ(logged.countContaining(c.logged), 1u) << c.base;
    }
    // The loopback server was running the whole time, so an empty list shows that none of the
    // three cases reached it.
    EXPECT_TRUE(service.server.requests().empty());

    // With the service set again the next window checks and shows its answer.
    service.pointDefaultsAt(service.server.baseUrl());
    auto view = openAndCheck(answerWith("20230215", "----en----\nNew things"));
    EXPECT_FALSE(view->notice()->isVisible());
    EXPECT_TRUE(view->notesArea()->isVisible());
    EXPECT_TRUE(view->releaseBand()->isVisible());
    EXPECT_TRUE(view->releaseDivider()->isVisible());
}

}  // namespace
