// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

#include "platform/bundle/Bundle.h"
#include "platform/desktop/Desktop.h"
#include "tests/ui/support/StandInOpener.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/MainQueuePump.h"
#include "ui/base/Resources.h"
#include "ui/shell/ActivityView.h"
#include "ui/widgets/QDButton.h"

using namespace velorin;
using namespace velorin::ui;
using namespace velorin::testing;

namespace {

// The dialog in a window of its own, as its route opens it, with the main
// queue on Qt's loop (the desktop answers there).
struct ActivityWindow {
    // Declared first, so it is in place before the window exists and outlives it: the destructor's
    // body deletes the window before the members go.
    ui::MainQueuePump pump;
    // Turns null by itself when the window is destroyed, which is what closed() looks for.
    QPointer<QWidget> window = new QWidget(nullptr, Qt::Window);
    // A plain pointer: the layout makes the view a child of the window, so the view dies with it
    // and must not be touched once closed() has answered true.
    ActivityView* view = new ActivityView;
    ActivityWindow() {
        // Without this a close would just hide the window, and closed() would wait in vain.
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window->show();
    }
    // After the dialog has closed itself the pointer is null and the delete does nothing;
    // otherwise the window goes here, with the view in it.
    ~ActivityWindow() { delete window.data(); }
    bool closed() { return waitUntil([&] { return window.isNull(); }); }
};

// The bundle's texts with the promotion link replaced, while it lives.
class LinkText {
public:
    explicit LinkText(const QString& link) : saved_(qEnvironmentVariable("VELORIN_RESOURCES")) {
        // Asked before VELORIN_RESOURCES is changed below, while the folder in use until now can
        // still be found.
        const QString real = QString::fromStdString(bundle::resourcesFolder());
        QDir().mkpath(folder_.filePath(QStringLiteral("strings")));
        // The temporary folder gets a text file of its own but borrows the pictures, so a view
        // built from it still finds its images.
        QFile::link(real + QStringLiteral("/images"), folder_.filePath(QStringLiteral("images")));
        QFile file(folder_.filePath(QStringLiteral("strings/en.json")));
        if (file.open(QIODevice::WriteOnly)) {
            // Backslashes go first. A quote then becomes \" in the JSON; in the other order the
            // backslash just added would be doubled, giving \\" and ending the string early.
            const QByteArray escaped = link.toUtf8().replace('\\', "\\\\").replace('"', "\\\"");
            file.write("{\"virtual_bg_test_url\": \"" + escaped + "\", \"activity_btn\": \"Try it now\"}");
        }
        file.close();
        qputenv("VELORIN_RESOURCES", folder_.path().toUtf8());
        // Cleared after the variable is set, since texts already read from the former folder would
        // otherwise still be answered.
        Resources::clearCache();
    }
    ~LinkText() {
        qputenv("VELORIN_RESOURCES", saved_.toUtf8());
        // The same order as in the constructor: first the variable, then the cache, so that the
        // next test does not read the replaced link.
        Resources::clearCache();
    }

private:
    QString saved_;
    QTemporaryDir folder_;
};

TEST(ActivityViewTest, PictureAndButtonEachOpenTheLinkOnceAndClose) {
    // Each round builds a new window, because a click that works closes and deletes the one it was
    // made in.
    for (const bool viaPicture : {true, false}) {
        SCOPED_TRACE(viaPicture ? "picture" : "button");
        StandInOpener opener;
        ActivityWindow w;
        EXPECT_EQ(w.view->width(), ActivityView::kWidth);
        QDButton* target = viaPicture ? w.view->picture() : w.view->button();
        QTest::mouseClick(target, Qt::LeftButton);
        // Handed to the desktop off the GUI thread; the dialog closes once it took it.
        ASSERT_TRUE(waitUntil([&] { return !opener.opened().isEmpty(); }));
        EXPECT_EQ(opener.opened(), QStringList{Resources::text("virtual_bg_test_url")});
        EXPECT_TRUE(w.closed());
        // Counted again after the close, to catch a second opening that came in after the first
        // check.
        EXPECT_EQ(opener.opened().size(), 1);
    }
}

TEST(ActivityViewTest, ALinkThatIsNoWebAddressOpensNothingAndCloses) {
    // The mailto: and file: entries are well-formed URLs with a scheme, so a check that merely
    // asks whether the link parses would let them through.
    for (const char* link : {"not a link", "mailto:someone@velorin.example", "file:///etc/passwd", ""}) {
        SCOPED_TRACE(link);
        // Built before the window and destroyed after it, so the replaced link holds both while
        // the view is made and when it is clicked.
        LinkText text((QString::fromUtf8(link)));
        StandInOpener opener;
        ActivityWindow w;
        QTest::mouseClick(w.view->button(), Qt::LeftButton);
        EXPECT_TRUE(opener.opened().isEmpty());
        EXPECT_TRUE(w.closed());
    }
}

// An opener that runs until the test lets it go and then finds no program:
// while it runs the GUI thread goes on (the test sees it start and ends it
// from there), and then the dialog stays and names the address.
TEST(ActivityViewTest, ALinkNoProgramCanOpenIsNamedInTheDialog) {
    QTemporaryDir folder;
    // Two marker files carry the signals: the script creates "started" when it runs, and the test
    // creates "release" to let it end.
    const QString started = folder.filePath("started"), release = folder.filePath("release");
    const QString script = folder.filePath("xdg-open");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script looks for the release file every 0.02 seconds, so it runs for as long as the
        // test needs, then writes its complaint and ends with status 3, a failure.
        file.write(("#!/bin/sh\ntouch '" + started + "'\nwhile [ ! -f '" + release +
                    "' ]; do sleep 0.02; done\necho 'xdg-open: no method available' >&2\nexit 3\n")
                       .toUtf8());
        // Closed before it is run: Linux refuses to execute a file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const desktop::Programs saved = desktop::programs();
    // No file is ever created under the first path, so that way of opening fails and the script is
    // what remains.
    desktop::setPrograms({folder.filePath("no-gdbus").toStdString(), script.toStdString()});
    ActivityWindow w;
    QTest::mouseClick(w.view->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); })) << "the opener did not start";
    // A second click while it runs starts no second opener.
    QFile::remove(started);
    // The marker has just been removed, so a second opener would create it again; the check after
    // the notice finds it still gone. Clicking the other target shows that picture and button
    // share one guard.
    QTest::mouseClick(w.view->picture(), Qt::LeftButton);
    EXPECT_TRUE(w.view->notice().isEmpty());
    // Opening for writing creates the file, and its mere existence is the signal; the temporary
    // QFile closes it at once.
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitUntil([&] { return !w.view->notice().isEmpty(); }));
    EXPECT_FALSE(QFile::exists(started));
    EXPECT_FALSE(w.window.isNull()) << "the dialog closed";
    EXPECT_EQ(w.view->notice(), Resources::text("activity_not_opened").arg(Resources::text("virtual_bg_test_url")));
    auto* notice = w.view->findChild<QLabel*>(QStringLiteral("linkNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    // Its lines fit the dialog.
    EXPECT_LE(notice->mapTo(w.window, QPoint(0, notice->height())).y(), w.window->height());
    desktop::setPrograms(saved);
}

TEST(ActivityViewTest, TheButtonShowsPressedOverHoveredOverNormal) {
    ActivityWindow w;
    QDButton* button = w.view->button();
    EXPECT_EQ(button->size(), QSize(260, 50));
    // Grabs the button anew at each call, so the colour belongs to the state set just before.
    auto colour = [&] { return pixel(grabImage(button), {40, 25}); };
    EXPECT_TRUE(near(colour(), QColor(0x15, 0xAF, 0xEB), 6)) << "btn_normal";
    mouseEnter(button, {40, 25});
    EXPECT_TRUE(near(colour(), QColor(0x4C, 0xC6, 0xF5), 6)) << "btn_hover";
    // The pointer is still inside, so the button is hovered and pressed at once, and the pressed
    // picture has to win.
    mousePress(button, {40, 25});
    EXPECT_TRUE(near(colour(), QColor(0x0A, 0x7D, 0xAD), 6)) << "btn_press";
    // At x 400 the pointer is outside the 260 wide button, but nothing was released, so the
    // pressed picture must stay.
    mouseMove(button, {400, 25});
    EXPECT_TRUE(near(colour(), QColor(0x0A, 0x7D, 0xAD), 6)) << "pressed outside";
}

TEST(ActivityViewTest, TheClosedHandIsThePicturesOwnAndLeavesNothingBehind) {
    // An override cursor belongs to the whole application, so one left by an earlier test would
    // spoil the checks below.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        ActivityWindow w;
        EXPECT_EQ(w.view->picture()->cursor().shape(), Qt::ClosedHandCursor);
        mouseEnter(w.view->picture(), {50, 50});
        mouseLeave(w.view->picture());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // A cursor set on the window or the view would show over everything in them; the arrow
        // here proves that the hand was set on the picture alone.
        EXPECT_EQ(w.window->cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(w.view->cursor().shape(), Qt::ArrowCursor);
    }
    StandInOpener opener;
    ActivityWindow w;
    // This time the dialog closes with the pointer still over the picture, so a cursor pushed on
    // entering and taken back on leaving could be left behind.
    mouseEnter(w.view->picture(), {50, 50});
    QTest::mouseClick(w.view->picture(), Qt::LeftButton, Qt::NoModifier, {50, 50});
    EXPECT_TRUE(w.closed());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
