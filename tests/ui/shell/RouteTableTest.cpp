// SPDX-License-Identifier: GPL-3.0-or-later
// The application's window routes: the twelve groups in order, each opening
// one window of its own with the right title, the lower-cased host of a URL,
// new view models per window, and what opens nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QUrl>

#include "tests/ui/shell/ShellFixture.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"
#include "ui/home/DragCamView.h"
#include "ui/library/PreviewQuickLookView.h"
#include "ui/pickers/AppScreenView.h"
#include "ui/pickers/OnlineVideoView.h"
#include "ui/pickers/RequireConnectView.h"
#include "ui/pickers/WebBackgroundView.h"
#include "ui/pickers/WebBrowserBackgroundView.h"
#include "ui/pickers/YoutubeView.h"
#include "ui/settings/SettingView.h"
#include "ui/settings/UpdateView.h"
#include "ui/shell/ActivityView.h"
#include "ui/shell/RouteTable.h"
#include "ui/widgets/AboutView.h"

namespace velorin::testing {
namespace {

using ui::Resources;
using ui::Router;

// Leaves out hidden widgets and those with a parent, such as a menu that belongs to a window, so a
// difference of one means one new window.
int openWindows() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->parentWidget()) ++count;
    return count;
}

// Adds nothing of its own. The base set-up installs the route table into the shared router, which
// the tests below use.
class RouteTableTest : public ShellFixture {};

// Walks the installed table and the expected one side by side and opens each route once, checking
// the window's type, title, flags and size.
TEST_F(RouteTableTest, TwelveGroupsInOrderEachOpenOneWindowOfItsTypeAndTitle) {
    // The view each window shows.
    enum class View { preview, activity, settings, about, update, consent, photos, youtube, onlineVideo, windowPicker, webPage, floatingCamera };
    struct Group {
        const char* id;
        const char* titleKey;
        View view;
    };
    // The order counts, as row i is compared with route i. The floating camera has to stay last,
    // because the loop recognises it by its position.
    const Group groups[] = {
        {"previewquickLookview", "PreviewQuickLookView", View::preview},
        {"activityview", "ActivityView", View::activity},
        {"settingview", "SettingView", View::settings},
        {"aboutview", "AboutView", View::about},
        {"updateview", "UpdateView", View::update},
        {"requireconnectview", "RequireConnectView", View::consent},
        {"webbg", "WebBg", View::photos},
        {"youtubeview", "YoutubeView", View::youtube},
        {"onlinevideoview", "OnlineVideoView", View::onlineVideo},
        {"appscreenview", "AppScreenView", View::windowPicker},
        {"webbrowserbackgroundview", "WebBrowserBackgroundView", View::webPage},
        {"dragcamview", "dragcamview", View::floatingCamera},
    };
    const auto& routes = Router::shared().routes();
    // An assertion and not an expectation, because the loop runs over the routes and uses the same
    // index in groups. A longer route table would read past the end of the array.
    ASSERT_EQ(routes.size(), std::size(groups));
    for (std::size_t i = 0; i < routes.size(); ++i) {
        SCOPED_TRACE(groups[i].id);
        // Compared with case: the table keeps the capital L of "previewquickLookview", although
        // the host of a URL arrives in lower case.
        EXPECT_EQ(routes[i].id, QString::fromLatin1(groups[i].id));
        EXPECT_EQ(routes[i].titleKey, groups[i].titleKey);

        // Counted anew in each round, since the windows of earlier rounds are left open.
        const int before = openWindows();
        QWidget* window = Router::shared().open(QStringLiteral("Velorin://") + QString::fromLatin1(groups[i].id));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(openWindows(), before + 1);
        EXPECT_TRUE(window->isWindow());
        // The router puts the view inside a window, so the type check needs the content and not
        // the window itself.
        QWidget* content = Router::content(window);
        // qobject_cast gives null for any other class, so each case accepts its own view type. A
        // new View value needs its own case here, as there is no default to report it.
        switch (groups[i].view) {
            case View::preview: EXPECT_NE(qobject_cast<ui::PreviewQuickLookView*>(content), nullptr); break;
            case View::activity: EXPECT_NE(qobject_cast<ui::ActivityView*>(content), nullptr); break;
            case View::about: EXPECT_NE(qobject_cast<ui::AboutView*>(content), nullptr); break;
            case View::settings: EXPECT_NE(qobject_cast<ui::SettingView*>(content), nullptr); break;
            case View::update: EXPECT_NE(qobject_cast<ui::UpdateView*>(content), nullptr); break;
            case View::consent: EXPECT_NE(qobject_cast<ui::RequireConnectView*>(content), nullptr); break;
            case View::windowPicker: EXPECT_NE(qobject_cast<ui::AppScreenView*>(content), nullptr); break;
            case View::photos: EXPECT_NE(qobject_cast<ui::WebBackgroundView*>(content), nullptr); break;
            case View::youtube: EXPECT_NE(qobject_cast<ui::YoutubeView*>(content), nullptr); break;
            case View::onlineVideo: EXPECT_NE(qobject_cast<ui::OnlineVideoView*>(content), nullptr); break;
            case View::webPage: EXPECT_NE(qobject_cast<ui::WebBrowserBackgroundView*>(content), nullptr); break;
            case View::floatingCamera: EXPECT_NE(qobject_cast<ui::DragCamView*>(content), nullptr); break;
        }
        // True for the last row only: with twelve routes that is i = 11. The title and flag checks
        // below turn on this value.
        const bool floatingCamera = i + 1 == routes.size();
        // The floating camera's title is the literal text, whatever the localization says.
        EXPECT_EQ(window->windowTitle(),
                  floatingCamera ? QStringLiteral("dragcamview") : Resources::text(groups[i].titleKey));
        // A missing key is shown as the key itself, so the title check above would pass even with
        // no entry in the string table. A title that differs from its key shows that a text was
        // found. The floating camera is left out because its title is meant to equal its key.
        if (!floatingCamera) {
            EXPECT_NE(window->windowTitle(), QString::fromLatin1(groups[i].titleKey)) << "no text";
        }
        // Decorations stay except on the floating camera.
        EXPECT_EQ(window->windowFlags().testFlag(Qt::FramelessWindowHint), floatingCamera);
        // The expected value is the flag itself, so the check works both ways: the floating camera
        // must stay on top and the other windows must not.
        EXPECT_EQ(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), floatingCamera);
        // Sized from its content: Qt keeps a window's size from its content
        // within two thirds of the screen (the offscreen screen is small)
        // unless the content needs more.
        EXPECT_EQ(window->size(), window->sizeHint()
                                      .boundedTo(window->screen()->availableSize() * 2 / 3)
                                      .expandedTo(window->minimumSizeHint()));
    }
}

TEST_F(RouteTableTest, AMixedCaseIdReachesItsGroupThroughTheLowerCasedHost) {
    // QUrl turns the host into lower case, so it differs from the table's id in the letter L. Only
    // a comparison without case can bring the two together.
    EXPECT_EQ(QUrl(QStringLiteral("Velorin://previewquickLookview")).host(), QStringLiteral("previewquicklookview"));
    QWidget* window = Router::shared().open(QStringLiteral("Velorin://previewquickLookview"));
    ASSERT_NE(window, nullptr);
    EXPECT_NE(qobject_cast<ui::PreviewQuickLookView*>(Router::content(window)), nullptr);
    // Scheme and id compare without case; nothing else of the URL is read.
    for (const char* text : {"VELORIN://PREVIEWQUICKLOOKVIEW", "velorin://previewquicklookview/extra?x=1#y"}) {
        // The first text is wholly in capitals. The second has the path "/extra", the query "x=1"
        // and the fragment "y", none of which may stop the route from being found.
        QWidget* again = Router::shared().open(QString::fromLatin1(text));
        ASSERT_NE(again, nullptr) << text;
        EXPECT_NE(qobject_cast<ui::PreviewQuickLookView*>(Router::content(again)), nullptr) << text;
    }
}

// Opening a route twice must neither raise the first window nor share its state with the second.
TEST_F(RouteTableTest, EveryOpeningMakesANewWindowWithNewViewModels) {
    QWidget* first = Router::shared().open(QStringLiteral("Velorin://settingview"));
    QWidget* second = Router::shared().open(QStringLiteral("Velorin://settingview"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    auto* a = qobject_cast<ui::SettingView*>(Router::content(first));
    auto* b = qobject_cast<ui::SettingView*>(Router::content(second));
    ASSERT_TRUE(a && b);
    // Both views are alive here, so two different addresses mean two separate models.
    EXPECT_NE(&a->model(), &b->model());
    // Opening the second window must leave the first one on the screen.
    EXPECT_TRUE(first->isVisible() && second->isVisible());
}

TEST_F(RouteTableTest, UnknownIdsTextsThatAreNoUrlAndTheMainWindowOpenNothing) {
    const int before = openWindows();
    for (const char* text : {"Velorin://nosuchview", "not a url", "", "Velorin://", "Velorin://contentview",
                             "https://settingview", "settingview", "Velorin:settingview"}) {
        EXPECT_EQ(Router::shared().open(QString::fromLatin1(text)), nullptr) << text;
    }
    // A null result alone would not show that no window was left behind, so the windows are
    // counted as well.
    EXPECT_EQ(openWindows(), before);
}

TEST_F(RouteTableTest, AClosedWindowGoesAway) {
    // A QPointer turns null when its widget is deleted, which lets the test see the deletion
    // without touching freed memory.
    QPointer<QWidget> window = Router::shared().open(QStringLiteral("Velorin://aboutview"));
    ASSERT_TRUE(window);
    window->close();
    // Deletion on close is posted as a DeferredDelete event. Sending events of that type directly
    // carries it out here, without waiting for control to return to an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

}  // namespace
}  // namespace velorin::testing
