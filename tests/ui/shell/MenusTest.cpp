// SPDX-License-Identifier: GPL-3.0-or-later
// The application's menus on the main window: what the bar holds after
// launch, what each command posts or opens, and the help page that only an
// http or https address reaches, handed to the desktop opener as an argument.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/NotificationDefines.h"
#include "platform/bundle/Bundle.h"
#include "platform/desktop/Desktop.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/ui/shell/ShellFixture.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"
#include "ui/home/HomeView.h"
#include "ui/shell/AppMenus.h"
#include "ui/shell/CenteredMenuAction.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/MainWindow.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;
using ui::Resources;

// Every post on the default center, recorded on the posting thread.
class PostRecorder {
public:
    PostRecorder() {
        // The callback keeps a bare pointer to this recorder, so the recorder has to stay where it
        // is until the destructor has removed the token.
        token_ = notify::NotificationCenter::defaultCenter().addObserver(
            "", nullptr, [this](const notify::Notification& note) {
                std::lock_guard lock(mutex_);
                posts_.push_back(note);
            });
    }
    // A post sent after the test's scope ends would otherwise be written into a destroyed vector.
    ~PostRecorder() { notify::NotificationCenter::defaultCenter().removeObserver(token_); }
    // Hands over the posts recorded since the previous take and leaves the list empty, so a test
    // can count what a single action sent.
    std::vector<notify::Notification> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(posts_, {});
    }

private:
    notify::Token token_;
    // Guards posts_, since the callback runs on whichever thread posts while the test's thread
    // calls take().
    std::mutex mutex_;
    std::vector<notify::Notification> posts_;
};

class MenusTest : public ShellFixture {
protected:
    // The base set-up comes first because it installs the routes that the menu commands open. The
    // opener is replaced before the window exists, so no command can start the desktop's real one.
    void SetUp() override {
        ShellFixture::SetUp();
        opener = std::make_unique<FakeAdb>("", "xdg-open");
        desktop::setPrograms({"gdbus", opener->path});
        window = new ui::MainWindow(new ui::HomeView(model));
        window->show();
        // The tests address the menus by position, 0 for the application, 1 for the library and 2
        // for help, and these positions hold only after this turn.
        QApplication::processEvents();  // the loop's first turn: launching has finished
    }
    void TearDown() override {
        ShellFixture::TearDown();
        desktop::setPrograms({});
        if (!resources.empty()) {
            // An empty savedResources means there was no earlier value to put back, so the
            // variable is removed rather than set to an empty text.
            if (savedResources.empty()) unsetenv("VELORIN_RESOURCES");
            else setenv("VELORIN_RESOURCES", savedResources.c_str(), 1);
            // Texts read from the test's folder must not stay cached for the next test.
            Resources::clearCache();
            std::error_code error;
            // remove_all deletes the symbolic links themselves and does not follow them, so the
            // build's resources stay. The error_code overload keeps a failed removal from throwing
            // out of TearDown.
            fs::remove_all(resources, error);
        }
    }

    QMenu* menu(int index) const { return window->menuBar()->actions().at(index)->menu(); }
    // Looks an item up by its shown text and returns the first match, so callers pass the
    // localized text and not the key.
    QAction* item(int menuIndex, const QString& text) const {
        for (QAction* action : menu(menuIndex)->actions())
            if (action->text() == text) return action;
        // ADD_FAILURE marks the test as failed but does not end it, so the caller goes on with a
        // null pointer. Some tests assert on the result before they use it.
        ADD_FAILURE() << "no item " << text.toStdString();
        return nullptr;
    }
    // A separator is written as "-", so a comparison with an expected list also fixes where the
    // separators stand.
    static QStringList texts(const QList<QAction*>& actions) {
        QStringList out;
        for (const QAction* action : actions) out.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }
    // The build's resources with another "help_url", from a folder of the test.
    void useHelpUrl(const std::string& url) {
        // The folder is built on the first call in a test. Later calls find it there and only
        // rewrite en.json.
        if (resources.empty()) {
            // mkdtemp writes the final name over the X characters, so it needs a writable array
            // and not a string literal.
            char pattern[] = "/tmp/velorin-resources-XXXXXX";
            resources = mkdtemp(pattern);
            // Taken before the variable is changed below, so the links lead to the build's folder
            // and not back into the test's own.
            const fs::path built = bundle::resourcesFolder();
            for (const auto& entry : fs::directory_iterator(built))
                if (entry.path().filename() != "strings")
                    fs::create_symlink(entry.path(), resources / entry.path().filename());
            // The strings folder is a real one. Through a link, writing en.json would overwrite
            // the build's file.
            fs::create_directories(resources / "strings");
            if (const char* old = getenv("VELORIN_RESOURCES")) savedResources = old;
            setenv("VELORIN_RESOURCES", resources.c_str(), 1);
        }
        // The raw string ends with the quote that opens the value, and the address goes in
        // unescaped, so it must hold no quote or backslash. The temporary stream closes at the end
        // of this statement, so the file is complete before the cache is cleared. The new table
        // holds this one key and no other.
        std::ofstream(resources / "strings" / "en.json") << R"({"help_url": ")" << url << "\"}";
        Resources::clearCache();
    }

    std::unique_ptr<FakeAdb> opener;
    // Not owned here: closeAllWindows() in the base TearDown closes and deletes it with the other
    // top-level windows.
    ui::MainWindow* window = nullptr;
    // Stays empty until useHelpUrl() runs, and so also tells TearDown whether there is anything to
    // restore.
    fs::path resources;
    std::string savedResources;
};

// Compares whole lists, so an extra, missing or reordered menu or item fails as well as a wrong
// text.
TEST_F(MenusTest, AfterLaunchTheBarHoldsTheApplicationMenuTheLibraryAndHelp) {
    EXPECT_EQ(texts(window->menuBar()->actions()),
              QStringList({QStringLiteral("Velorin"), Resources::text("my_library"), Resources::text("menu_help")}));
    EXPECT_EQ(texts(menu(0)->actions()),
              QStringList({Resources::text("velorin_about"), Resources::text("velorin_update"),
                           Resources::text("uninstall_cam_driver"), Resources::text("uninstall_cam_extension"),
                           QStringLiteral("-"), Resources::text("menu_quit")}));
    EXPECT_EQ(texts(menu(1)->actions()), QStringList({Resources::text("my_library")}));
    EXPECT_EQ(texts(menu(2)->actions()), QStringList({Resources::text("velorin_help")}));
    // The uninstall items are centred rows on the top bar's colour.
    EXPECT_TRUE(qobject_cast<ui::CenteredMenuAction*>(item(0, Resources::text("uninstall_cam_driver"))));
    EXPECT_TRUE(qobject_cast<ui::CenteredMenuAction*>(item(0, Resources::text("uninstall_cam_extension"))));
    // Quit is the only item with a shortcut.
    for (int m = 0; m < 3; ++m)
        for (QAction* action : menu(m)->actions()) {
            const bool quit = action->text() == Resources::text("menu_quit");
            // The two sides agree only if Quit has a shortcut and the other items have none. The
            // separator takes part too, as an action whose text is not Quit's.
            EXPECT_EQ(action->shortcut().isEmpty(), !quit) << action->text().toStdString();
        }
    EXPECT_EQ(item(0, Resources::text("menu_quit"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

// Both ways to the library must send the same notification, and choosing it again must not switch
// the library off.
TEST_F(MenusTest, MyLibraryFromTheBarOrTheTopBarPostsTrueOnceAndKeepsTheLibraryShown) {
    PostRecorder posts;
    QAction* barItem = item(1, Resources::text("my_library"));
    QAction* topBarItem = window->contentView()->menu()->actions().at(1);
    ASSERT_TRUE(barItem && topBarItem);
    // The bar's item stands here twice on purpose: the second trigger comes when the library is
    // already shown and must again post true, not a toggled value.
    for (QAction* action : {barItem, barItem, topBarItem}) {
        action->trigger();
        // Taken straight after the trigger with no wait, so the post has to be sent within
        // trigger() itself.
        const auto sent = posts.take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].name, NotificationDefines::openLibrary);
        // The pointer form of any_cast gives null for another type, so a wrong object stops the
        // test here before the value form on the next line could throw.
        ASSERT_TRUE(std::any_cast<bool>(&sent[0].object));
        EXPECT_TRUE(std::any_cast<bool>(sent[0].object));
        EXPECT_TRUE(waitUntil([&] { return model->showLibary(); }));
    }
    // One more turn of the loop gives queued work a chance to hide the library again before the
    // last check.
    QApplication::processEvents();
    EXPECT_TRUE(model->showLibary());
}

TEST_F(MenusTest, EachUninstallItemPostsOnlyItsNameWithNoObject) {
    PostRecorder posts;
    const std::pair<const char*, const char*> cases[] = {
        {"uninstall_cam_driver", NotificationDefines::uninstallCamDriver},
        {"uninstall_cam_extension", NotificationDefines::uninstallCamExtension},
    };
    for (const auto& [key, name] : cases) {
        SCOPED_TRACE(key);
        // The cast is needed to reach row(), the widget that stands in the menu for this item.
        auto* action = qobject_cast<ui::CenteredMenuAction*>(item(0, Resources::text(key)));
        ASSERT_TRUE(action);
        // A click on the row, as a person chooses it.
        QWidget* row = action->row();
        // Press and release go to the middle of the row widget, so the test covers the way from a
        // click to the post, which calling trigger() would skip.
        mousePress(row, QPointF(row->width() / 2.0, row->height() / 2.0));
        mouseRelease(row, QPointF(row->width() / 2.0, row->height() / 2.0));
        const auto sent = posts.take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].name, name);
        EXPECT_FALSE(sent[0].object.has_value());
    }
}

// The uninstall rows lie on the top bar's colour inside the menu's frame:
// at their height the frame shows at both edges as beside the plain items.
TEST_F(MenusTest, TheUninstallRowsStayInsideTheMenusFrame) {
    QMenu* app = menu(0);
    // popup() returns at once, unlike exec(), so the test can wait for the menu and take its
    // picture.
    app->popup(QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return app->isVisible(); }));
    const QImage shown = grabImage(app);
    // The row of a plain item gives the reference: the frame's colours at the first and last pixel
    // column, taken at that item's middle height.
    const int plainY = app->actionGeometry(item(0, Resources::text("velorin_about"))).center().y();
    const QColor left = pixel(shown, {0, plainY}), right = pixel(shown, {shown.width() - 1, plainY});
    for (const char* key : {"uninstall_cam_driver", "uninstall_cam_extension"}) {
        SCOPED_TRACE(key);
        const QRect row = app->actionGeometry(item(0, Resources::text(key)));
        // QRect::bottom() is top + height - 1, so all three heights lie within the row. A row with
        // top 40 and height 24 is sampled at 40, 51 and 63.
        for (int y : {row.top(), row.center().y(), row.bottom()}) {
            EXPECT_EQ(pixel(shown, {0, y}), left) << y;
            EXPECT_EQ(pixel(shown, {shown.width() - 1, y}), right) << y;
            // Two pixels in from the left edge the row's own colour must already show, so the
            // frame may be neither covered nor widened.
            EXPECT_TRUE(near(pixel(shown, {2, y}), ui::QD_Color::qd_black_1())) << y;
        }
    }
    app->hide();
}

TEST_F(MenusTest, AboutTwiceOpensTwoWindowsAndUpdateOpensItsOwn) {
    item(0, Resources::text("velorin_about"))->trigger();
    // The second trigger must not bring the first window forward instead: windowsOf() counts
    // visible windows by title and has to find two.
    item(0, Resources::text("velorin_about"))->trigger();
    EXPECT_EQ(windowsOf(QStringLiteral("aboutview")), 2);
    item(0, Resources::text("velorin_update"))->trigger();
    EXPECT_EQ(windowsOf(QStringLiteral("updateview")), 1);
}

TEST_F(MenusTest, HelpOpensOnlyAWebAddressOnceAsAnArgument) {
    // Fetched before useHelpUrl() swaps the string table for one that holds only help_url. After
    // that the item could no longer be found by its localized text.
    QAction* help = item(2, Resources::text("velorin_help"));
    ASSERT_TRUE(help);
    help->trigger();  // the shipped address, opened off the GUI thread
    ASSERT_TRUE(waitUntil([&] { return opener->calls().size() == 1u; }));
    // Comparing with a one-element list also shows that the address is the only argument.
    EXPECT_EQ(opener->calls()[0], std::vector<std::string>{bundle::localizedString("help_url")});
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(bundle::localizedString("help_url").rfind("https://", 0), 0u);

    // Counted beforehand to show that a refused address opens no window either, such as a message
    // or one of the application's own views.
    const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());
    // Among these are one of the application's own routes, a local file, and a web scheme with no
    // host behind it.
    for (const char* refused : {"not a url", "ftp://velorin.example/help", "Velorin://settingview",
                                "file:///etc/passwd", "https://"}) {
        SCOPED_TRACE(refused);
        useHelpUrl(refused);
        help->trigger();
        // The condition is never true, so this just lets the loop turn for the time given. A
        // wrongly started opener would run off the GUI thread and needs that time to show up in
        // calls().
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(opener->calls().size(), 1u);
    }
    EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), windowsBefore);

    // The same action now opens the new address, so the address is read when the item is
    // triggered. The query must arrive unchanged.
    useHelpUrl("https://help.velorin.example/start?topic=camera");
    help->trigger();
    ASSERT_TRUE(waitUntil([&] { return opener->calls().size() == 2u; }));
    EXPECT_EQ(opener->calls()[1], std::vector<std::string>{"https://help.velorin.example/start?topic=camera"});
}

}  // namespace
}  // namespace velorin::testing
