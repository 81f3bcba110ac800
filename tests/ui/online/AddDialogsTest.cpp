// SPDX-License-Identifier: GPL-3.0-or-later
// The three add-background dialogs offscreen: what the add button does with
// each address, Escape, the hint, the button colours, and the video-page
// dialog's busy dots and closing.
#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <fstream>

#include "platform/bundle/UserDefaults.h"
#include "tests/ui/online/OnlineFixture.h"
#include "ui/pickers/AddressField.h"
#include "ui/pickers/OnlineVideoView.h"
#include "ui/pickers/WebBrowserBackgroundView.h"
#include "ui/pickers/YoutubeView.h"
#include "ui/base/Animation.h"
#include "ui/widgets/PlaceholderStyle.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/widgets/NSFTextField.h"
#include "ui/widgets/SetupNotice.h"

using namespace velorin;
using namespace velorin::testing;
using velorin::ui::AddBackgroundDialog;

namespace {

// The helpers drive the dialog's own widgets, the line edit and the add button, so a test covers
// the way from key press and click to the item that arrives in posted. VideoPageDialogTest reuses
// them with a resolver script added.
class AddDialogsTest : public OnlineFixture {
protected:
    // Types `text` into the dialog's field as a person would (after emptying it).
    static void type(AddBackgroundDialog& dialog, const QString& text) {
        // The text is selected before Backspace, since Backspace alone would remove one character
        // and a second call on the same dialog would append to the earlier address. An empty text
        // types nothing and leaves the field empty.
        QLineEdit* field = dialog.addressField()->field();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // The point (55, 14) is the centre of the 110 by 28 button, whose size the colour test checks.
    static void clickAdd(AddBackgroundDialog& dialog) {
        QTest::mouseClick(dialog.addButton(), Qt::LeftButton, {}, QPoint(55, 14));
    }

    // Runs the same table against either dialog type. Each case gets a new dialog, but posted
    // keeps growing through the loop, so each count is compared with the one taken just before the
    // click.
    template <class Dialog>
    void addressCases(BackgroundType expected) {
        const struct {
            const char* name;
            QString typed;
            // Also decides whether an item is expected, as an accepted address both closes the
            // dialog and posts.
            bool closes;
            QString shown;
        } cases[] = {
            {"empty", "", false, ""},
            {"bare host", " example.com", false, "example.com"},
            {"www host", "www.example.com", true, "https://www.example.com"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Dialog dialog;
            dialog.show();
            type(dialog, c.typed);
            const auto before = posted.size();
            clickAdd(dialog);
            EXPECT_EQ(dialog.isVisible(), !c.closes);
            EXPECT_EQ(dialog.addressField()->field()->text(), c.shown);
            // An accepted address gets up to two seconds to arrive. A refused one gets 50 ms, so
            // that a wrongly posted item has time to show up before the count is checked.
            waitUntil([&] { return posted.size() > before; }, c.closes ? 2000 : 50);
            // Stops here on a wrong count, because posted.back() below must not be called on an
            // empty list.
            ASSERT_EQ(posted.size(), before + (c.closes ? 1 : 0));
            if (c.closes) {
                EXPECT_EQ(posted.back()->url, c.shown.toStdString());
                EXPECT_EQ(posted.back()->type, expected);
            }
        }
    }
};

TEST_F(AddDialogsTest, TheOnlineVideoDialogClosesOnAnAcceptedAddress) {
    addressCases<ui::OnlineVideoView>(BackgroundType::video);
}

TEST_F(AddDialogsTest, TheWebPageDialogClosesOnAnAcceptedAddress) {
    addressCases<ui::WebBrowserBackgroundView>(BackgroundType::webbrowser);
}

TEST_F(AddDialogsTest, ReturnAddsNothingAndEachShowingStartsEmpty) {
    ui::WebBrowserBackgroundView dialog;
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(428, 316));
    type(dialog, "https://example.com");
    EXPECT_EQ(dialog.model().webUrl(), "https://example.com");
    QTest::keyClick(dialog.addressField()->field(), Qt::Key_Return);
    // The condition is never true, so this is a plain wait of 100 ms in which a late post could
    // still arrive.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(posted.empty());

    // The same dialog object is shown again, so the emptying has to come with the showing and not
    // with construction. Both the model's address and the field's text must be cleared.
    dialog.hide();
    dialog.show();
    EXPECT_TRUE(dialog.model().webUrl().isEmpty());
    EXPECT_TRUE(dialog.addressField()->field()->text().isEmpty());
}

// Return and Enter in the field of each dialog add nothing and start nothing.
TEST_F(AddDialogsTest, ReturnInAnyDialogsFieldAddsNothing) {
    ui::OnlineVideoView video;
    ui::WebBrowserBackgroundView web;
    ui::YoutubeView page;
    // The list holds base class pointers so that one loop can serve three dialog types. The trace
    // names the class, which tells a failure in one dialog from the others.
    for (AddBackgroundDialog* dialog : std::initializer_list<AddBackgroundDialog*>{&video, &web, &page}) {
        SCOPED_TRACE(dialog->metaObject()->className());
        dialog->show();
        type(*dialog, "https://video.example/watch?v=1");
        QTest::keyClick(dialog->addressField()->field(), Qt::Key_Return);
        QTest::keyClick(dialog->addressField()->field(), Qt::Key_Enter);
        waitUntil([] { return false; }, 100);
        EXPECT_TRUE(dialog->isVisible());
    }
    // An empty posted list alone would not reveal a resolution that had started and not yet
    // finished, so the model is asked as well.
    EXPECT_FALSE(page.model().analyzing());
    EXPECT_TRUE(posted.empty());
}

// Escape in any dialog closes it as its cancel button does, whatever was
// typed, and adds nothing.
TEST_F(AddDialogsTest, EscapeInAnyDialogClosesItAndAddsNothing) {
    ui::OnlineVideoView video;
    ui::WebBrowserBackgroundView web;
    ui::YoutubeView page;
    for (AddBackgroundDialog* dialog : std::initializer_list<AddBackgroundDialog*>{&video, &web, &page}) {
        SCOPED_TRACE(dialog->metaObject()->className());
        dialog->show();
        dialog->activateWindow();
        // Qt matches window shortcuts only in the active window, so the key is pressed after the
        // dialog has become active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        type(*dialog, "https://video.example/watch?v=1");
        QTest::keyClick(dialog->addressField()->field(), Qt::Key_Escape);
        // Checked right after the key with no wait, so the closing must happen while the key is
        // handled.
        EXPECT_FALSE(dialog->isVisible());
    }
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(page.model().analyzing());
    EXPECT_TRUE(posted.empty());
}

TEST_F(AddDialogsTest, TheHintShowsExactlyWhileTheFieldIsEmpty) {
    ui::OnlineVideoView dialog;
    dialog.show();
    auto* hint = dialog.addressField()->hint();
    EXPECT_TRUE(hint->showPlaceHolder());
    EXPECT_EQ(hint->placeholder(), ui::Resources::text("online_video_tip"));
    QTest::keyClicks(dialog.addressField()->field(), "ht");
    EXPECT_FALSE(hint->showPlaceHolder());
    // Leaves "h" in the field, so the hint must still be hidden. Only the second Backspace empties
    // the field and brings it back.
    QTest::keyClick(dialog.addressField()->field(), Qt::Key_Backspace);
    EXPECT_FALSE(hint->showPlaceHolder());
    QTest::keyClick(dialog.addressField()->field(), Qt::Key_Backspace);
    EXPECT_TRUE(hint->showPlaceHolder());
    // A rewrite by the model shows in the field and the hint follows it.
    dialog.model().setVideoUrl("www.example.com");
    EXPECT_EQ(dialog.addressField()->field()->text(), "www.example.com");
    EXPECT_FALSE(hint->showPlaceHolder());
}

TEST_F(AddDialogsTest, ButtonColoursFollowTheHoverNotThePress) {
    ui::OnlineVideoView dialog;
    dialog.show();
    const struct {
        ui::QDButton* button;
        QColor normal, hover;
    } buttons[] = {{dialog.addButton(), ui::QD_Color::qd_brand(), ui::QD_Color::qd_brand_1()},
                   {dialog.cancelButton(), ui::QD_Color::qd_black_2(), ui::QD_Color::qd_black_3()}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->size(), QSize(110, 28));
        // A point near the top left corner, where the button's background colour is sampled.
        const QPoint corner(6, 4);
        EXPECT_TRUE(near(pixel(grabImage(b.button), corner), b.normal));
        mouseEnter(b.button, {20, 10});
        EXPECT_TRUE(near(pixel(grabImage(b.button), corner), b.hover));
        // The hover colour is expected again, as a press has no colour of its own.
        mousePress(b.button, {20, 10});
        EXPECT_TRUE(near(pixel(grabImage(b.button), corner), b.hover));
        // With x at 200 the pointer is outside the 110 wide button while the mouse button is still
        // held.
        mouseMove(b.button, {200, 10});
        EXPECT_TRUE(near(pixel(grabImage(b.button), corner), b.normal)) << "held outside: no hover";
        mouseRelease(b.button, {200, 10});
        mouseLeave(b.button);
        EXPECT_TRUE(near(pixel(grabImage(b.button), corner), b.normal));
    }
    // Both buttons were released outside their bounds. Had the cancel button taken that as a
    // click, the dialog would be closed by now; the real click below shows that it does work.
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton, {}, QPoint(55, 14));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(posted.empty());
}

TEST_F(AddDialogsTest, TheFieldDrawsNoFocusRing) {
    ui::NSFTextField::setFocusRingsDisabled(true);
    ui::OnlineVideoView dialog;
    dialog.show();
    auto* frame = dialog.addressField();
    const QImage before = grabImage(frame);
    frame->field()->setFocus();
    // Without focus the two pictures would match for the wrong reason, so the test stops if the
    // focus never arrives.
    ASSERT_TRUE(waitUntil([&] { return frame->field()->hasFocus(); }));
    const QImage after = grabImage(frame);
    // The frame's edges, where a ring would be drawn, stay as they were.
    for (int x = 0; x < frame->width(); x += 7)
        for (int y : {0, 1, 2, frame->height() - 3, frame->height() - 2, frame->height() - 1})
            EXPECT_TRUE(near(pixel(before, {x, y}), pixel(after, {x, y}))) << x << "," << y;
}

// Puts a small shell script in the place of the video link resolver, so the tests know what it
// answers, how long it takes and how often it ran.
class VideoPageDialogTest : public AddDialogsTest {
protected:
    VideoPageDialogTest() {
        const std::string path = home.path() + "/resolver.sh";
        // The script adds a line to the runs file, pauses and prints the media address. The 0.6
        // second pause leaves time to observe the busy state and to click again. The stream is a
        // temporary, so the file is written out and closed before chmod and before anything
        // executes it.
        std::ofstream(path) << "#!/bin/sh\necho run >> '" << home.path() << "/runs'\nsleep 0.6\necho http://media.example/v.mp4\n";
        ::chmod(path.c_str(), 0755);
        bundle::UserDefaults::standard().setString(ui::kVideoLinkResolverKey, path);
    }
    // The defaults are shared by the whole process, so the key is removed again to keep later
    // tests from finding this script.
    ~VideoPageDialogTest() override { bundle::UserDefaults::standard().removeObjectForKey(ui::kVideoLinkResolverKey); }

    // Each run of the script appends one line, so the newlines are counted. If the script never
    // ran, the file cannot be opened, the text is empty and the result is 0.
    int runs() const {
        std::ifstream in(home.path() + "/runs");
        std::string all((std::istreambuf_iterator<char>(in)), {});
        return static_cast<int>(std::count(all.begin(), all.end(), '\n'));
    }

    // Whether the add button shows the caption (white text) rather than the dots.
    static bool showsDots(ui::YoutubeView& dialog) {
        // One pixel at the button's centre decides: within a tolerance of 40 of white means that
        // the dots are showing.
        const QImage image = grabImage(dialog.addButton());
        // The middle dot sits at the centre; the caption's letters leave it clear.
        return near(pixel(image, {55, 14}), ui::QD_Color::qd_white(), 40);
    }
};

TEST_F(VideoPageDialogTest, ShortAddressesChangeNothingAndASecondAddStartsNothing) {
    ui::YoutubeView dialog;
    dialog.show();
    EXPECT_FALSE(showsDots(dialog));
    type(dialog, "http://ab");
    clickAdd(dialog);
    EXPECT_FALSE(dialog.model().analyzing());
    EXPECT_FALSE(showsDots(dialog));

    type(dialog, "https://video.example/watch?v=1");
    clickAdd(dialog);
    EXPECT_TRUE(dialog.model().analyzing());
    EXPECT_TRUE(showsDots(dialog));
    EXPECT_TRUE(dialog.pulsing());
    // These are the far ends of the ranges the pulse test checks: up to 2.0 for the outer dots and
    // down to 0.5 for the middle one.
    EXPECT_EQ(dialog.scale(), 2.0);
    EXPECT_EQ(dialog.scale1(), 0.5);
    // Clicked while the first run is still in its pause, so it meets a model that is already
    // analyzing.
    clickAdd(dialog);
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 1; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return !dialog.isVisible(); }, 5000));
    // The script's own count is needed here, because a second run might not have posted yet when
    // the first item arrives.
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(posted[0]->url, "http://media.example/v.mp4");
}

TEST_F(VideoPageDialogTest, WithoutAResolverTheWindowNamesTheKeyAndTheFileInPlaceOfTheField) {
    const QString defaultsFile = QString::fromStdString(bundle::UserDefaults::standard().path());
    // One case is a bare program name, which has to be searched for, and the other a full path at
    // which nothing exists. Both must lead to the same notice.
    for (const std::string& chosen : {std::string("yt-dlp"), home.path() + "/no-such-resolver"}) {
        SCOPED_TRACE(chosen);
        // Replaces the script path set by the constructor, before the dialog is made.
        bundle::UserDefaults::standard().setString(ui::kVideoLinkResolverKey, chosen);
        ui::YoutubeView dialog;
        {
            // The guard lasts only for this block, so the checks below depend on the lookup made
            // during show().
            const ScopedPath noResolver(home.path());
            dialog.show();
        }
        ASSERT_TRUE(dialog.notice()->isVisible());
        EXPECT_TRUE(dialog.notice()->body().contains(QStringLiteral("VideoLinkResolver")));
        EXPECT_TRUE(dialog.notice()->body().contains(defaultsFile)) << dialog.notice()->body().toStdString();
        EXPECT_FALSE(dialog.addressField()->isVisible());
        EXPECT_FALSE(dialog.addButton()->isVisible());
        EXPECT_TRUE(dialog.cancelButton()->isVisible());
        // Every line of the notice stands inside the dialog, above the buttons.
        const QRect notice(dialog.notice()->mapTo(&dialog, QPoint()), dialog.notice()->size());
        // The notice wraps, so its height must be at least what its text needs at the width it was
        // given; otherwise lines would be cut off.
        EXPECT_GE(notice.height(), dialog.notice()->heightForWidth(notice.width()));
        // Both positions are mapped to the dialog's coordinates, as the widgets' own positions are
        // relative to their parents.
        EXPECT_LT(notice.bottom(), dialog.cancelButton()->mapTo(&dialog, QPoint()).y());
    }
}

TEST_F(VideoPageDialogTest, AResolutionThatFindsNoVideoSaysWhyAndTheNextAddStartsAfresh) {
    const std::string path = home.path() + "/refusing.sh";
    // Reports its error on stderr, prints no address and exits with 1.
    std::ofstream(path) << "#!/bin/sh\necho 'ERROR: Unsupported URL: https://video.example/x' >&2\nexit 1\n";
    ::chmod(path.c_str(), 0755);
    bundle::UserDefaults::standard().setString(ui::kVideoLinkResolverKey, path);
    ui::YoutubeView dialog;
    dialog.show();
    EXPECT_FALSE(dialog.notice()->isVisible());
    EXPECT_TRUE(dialog.failureText().isEmpty());
    type(dialog, "https://video.example/x");
    clickAdd(dialog);
    ASSERT_TRUE(waitUntil([&] { return !dialog.failureText().isEmpty(); }, 15000));
    EXPECT_TRUE(dialog.isVisible());
    // The "ERROR: " prefix is dropped and the rest of the line is put into the translated
    // sentence.
    EXPECT_EQ(dialog.failureText(),
              ui::Resources::text("video_resolver_no_video").arg("Unsupported URL: https://video.example/x"));
    EXPECT_TRUE(posted.empty());
    // The next add clears it while it runs.
    clickAdd(dialog);
    // Checked before any waiting, so the old text must be gone as soon as the click is handled.
    // The wait that follows then proves a second failure and not the first one left standing.
    EXPECT_TRUE(dialog.failureText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !dialog.failureText().isEmpty(); }, 15000));
}

// A failure wraps inside the room between the field and the buttons: what
// does not fit there ends in "…" (the whole text is the tooltip), and the
// buttons stay clear. Cases: what yt-dlp says of a closed port, shortened by
// the model, and an answer longer than the room.
TEST_F(VideoPageDialogTest, AFailureTextStaysInsideItsPlaceAndTheButtonsClear) {
    const std::string path = home.path() + "/unreachable.sh";
    std::ofstream(path) << "#!/bin/sh\necho \"ERROR: [generic] None: Unable to download webpage: <urlopen error "
                           "[Errno 111] Connection refused> (caused by URLError(ConnectionRefusedError(111, "
                           "'Connection refused')))\" >&2\nexit 1\n";
    ::chmod(path.c_str(), 0755);
    bundle::UserDefaults::standard().setString(ui::kVideoLinkResolverKey, path);
    ui::YoutubeView dialog;
    dialog.show();
    type(dialog, "http://127.0.0.1:9/watch?v=x");
    clickAdd(dialog);
    ASSERT_TRUE(waitUntil([&] { return !dialog.failureText().isEmpty(); }, 15000));
    // The model keeps only the useful parts of the script's line: the "[generic] None:" prefix,
    // the urlopen wrapper with its error number and the "caused by" part are all gone.
    const QString refused = ui::Resources::text("video_resolver_no_video").arg("Unable to download webpage: Connection refused");
    // Nine characters repeated 40 times, less the trailing blank, give 359 characters, more than
    // the label has room for.
    const QString endless = ui::Resources::text("video_resolver_no_video").arg(QString("a reason ").repeated(40).trimmed());
    for (const QString& whole : {refused, endless}) {
        SCOPED_TRACE(whole.toStdString());
        if (whole == endless) {
            // The long answer is put straight into the model, without another run of a script.
            dialog.model().setResolverAnswer(QString("a reason ").repeated(40).trimmed());
            dialog.model().setResolverFault(ui::VideoResolverFault::noVideo);
        }
        // The label is found by its object name, since its geometry and tooltip are checked as
        // well as its text.
        auto* failure = dialog.findChild<QLabel*>(QStringLiteral("resolverFailure"));
        ASSERT_NE(failure, nullptr);
        const QRect place(failure->mapTo(&dialog, QPoint()), failure->size());
        // Every line it shows fits its place.
        EXPECT_LE(failure->heightForWidth(place.width()), place.height());
        EXPECT_LT(place.bottom(), dialog.addButton()->mapTo(&dialog, QPoint()).y());
        EXPECT_LT(place.bottom(), dialog.cancelButton()->mapTo(&dialog, QPoint()).y());
        // The field's y plus its height less 1 is its last row, so the label must begin below it.
        EXPECT_GT(place.top(), dialog.addressField()->mapTo(&dialog, QPoint()).y() + dialog.addressField()->height() - 1);
        EXPECT_TRUE(QRect(QPoint(), dialog.size()).contains(place));
        if (whole == refused) {
            EXPECT_EQ(dialog.failureText(), refused);
            EXPECT_TRUE(failure->toolTip().isEmpty());
        } else {
            EXPECT_TRUE(dialog.failureText().endsWith(QChar(0x2026))) << dialog.failureText().toStdString();
            // The ellipsis is a single character. With it chopped off, what remains must be the
            // unchanged beginning of the whole text.
            EXPECT_TRUE(whole.startsWith(dialog.failureText().chopped(1)));
            EXPECT_EQ(failure->toolTip(), whole);
        }
    }
}

TEST_F(VideoPageDialogTest, ClosingWhileResolvingStopsTheDotsAtOnceAndTheResolutionGoesOn) {
    ui::YoutubeView dialog;
    dialog.show();
    type(dialog, "https://video.example/watch?v=2");
    clickAdd(dialog);
    ASSERT_TRUE(dialog.model().analyzing());
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton, {}, QPoint(55, 14));
    EXPECT_FALSE(dialog.isVisible());
    // The script is still pausing at this point, so closing ends the busy state without waiting
    // for the answer. The item must arrive all the same, as the last check shows.
    EXPECT_FALSE(dialog.model().analyzing());
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 1; }, 15000));
}

TEST_F(VideoPageDialogTest, TheDotsPulseWhileAnimationsRun) {
    ui::setAnimationsEnabled(true);
    {
        ui::YoutubeView dialog;
        dialog.show();
        type(dialog, "https://video.example/watch?v=3");
        clickAdd(dialog);
        ASSERT_TRUE(dialog.pulsing());
        std::vector<double> outer, middle;
        // Twelve samples 80 ms apart span about 960 ms, longer than the script's pause, so the
        // limits below must also hold for samples taken once the resolution is over.
        for (int i = 0; i < 12; ++i) {
            waitUntil([] { return false; }, 80);
            outer.push_back(dialog.outerDotScale());
            middle.push_back(dialog.middleDotScale());
        }
        const auto [outerLow, outerHigh] = std::minmax_element(outer.begin(), outer.end());
        EXPECT_GE(*outerLow, 1.0);
        EXPECT_LE(*outerHigh, 2.0);
        // The limits alone would accept dots that stand still, so some movement is required too.
        EXPECT_GT(*outerHigh - *outerLow, 0.2) << "the outer dots grow and shrink";
        for (double m : middle) EXPECT_TRUE(m >= 0.5 && m <= 1.0) << m;
        ASSERT_TRUE(waitUntil([&] { return posted.size() == 1; }, 15000));
    }
    // Switched off after the inner block, when the dialog has already been destroyed.
    ui::setAnimationsEnabled(false);
}

}  // namespace
