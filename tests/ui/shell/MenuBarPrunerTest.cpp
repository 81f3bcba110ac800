// SPDX-License-Identifier: GPL-3.0-or-later
// Trimming the menu bar: which top-level menus go, on the loop's first turn
// and on every new bar, never while the window is built or when items change
// inside the current bar.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/Resources.h"
#include "ui/shell/MenuBarPruner.h"

namespace velorin::testing {
namespace {

using ui::menusToPrune;
using ui::Resources;

QStringList titlesOf(QMenuBar* bar) {
    QStringList titles;
    for (const QAction* action : bar->actions()) titles.append(action->text());
    return titles;
}

QMenuBar* barWith(const QStringList& titles) {
    auto* bar = new QMenuBar;
    for (const QString& title : titles) bar->addMenu(title)->addAction(QStringLiteral("item"));
    return bar;
}

TEST(MenusToPrune, KeepsTheFirstTheLastAndEveryLibraryMenu) {
    const QString lib = QStringLiteral("My Library");
    struct Case {
        QStringList titles;
        std::vector<int> removed;
    };
    const Case cases[] = {
        {{"Velorin", "File", "Edit", "View", lib, "Window", "Help"}, {1, 2, 3, 5}},
        {{}, {}},
        {{"Velorin"}, {}},
        {{"Velorin", "Help"}, {}},
        {{"Velorin", "File", "Help"}, {1}},
        {{"Velorin", lib, "Help"}, {}},
        {{"Velorin", lib, "Edit", lib, "Help"}, {2}},
        // First and last stay whatever their titles.
        {{"File", "Edit", "View"}, {1}},
        {{lib, lib, lib}, {}},
        // Titles compare exactly.
        {{"Velorin", "my library", "Help"}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.titles.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(menusToPrune(c.titles, lib), c.removed);
    }
}

TEST(PruneMenuBar, RemovesByPointerWithMnemonicsStripped) {
    const QString lib = Resources::text("my_library");
    QMainWindow window;
    QMenuBar* bar = barWith({"&Velorin", "&File", "&Edit", "&View", "&" + lib, "&Window", "&Help"});
    window.setMenuBar(bar);
    QAction* library = bar->actions().at(4);
    ui::pruneMenuBar(bar);
    EXPECT_EQ(titlesOf(bar), QStringList({"&Velorin", "&" + lib, "&Help"}));
    EXPECT_EQ(bar->actions().at(1), library);
    ui::pruneMenuBar(nullptr);
}

TEST(MenuBarPruner, PrunesOnTheFirstTurnAndOnEveryNewBarOnly) {
    const QString lib = Resources::text("my_library");
    QMainWindow window;
    window.setMenuBar(barWith({"Velorin", "File", lib, "Help"}));
    auto* pruner = new ui::MenuBarPruner(&window);
    // A menu added while the window is still being built.
    window.menuBar()->addMenu(QStringLiteral("Late"));
    EXPECT_EQ(titlesOf(window.menuBar()), QStringList({"Velorin", "File", lib, "Help", "Late"}));
    EXPECT_EQ(pruner->prunes(), 0);
    window.show();

    ASSERT_TRUE(waitUntil([&] { return pruner->prunes() == 1; }));
    EXPECT_EQ(titlesOf(window.menuBar()), QStringList({"Velorin", lib, "Late"}));

    // Items inside the current bar change: nothing is pruned.
    window.menuBar()->actions().at(0)->menu()->addAction(QStringLiteral("More"));
    window.menuBar()->insertMenu(window.menuBar()->actions().at(1), new QMenu(QStringLiteral("Tools"), &window));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(pruner->prunes(), 1);
    EXPECT_EQ(titlesOf(window.menuBar()), QStringList({"Velorin", "Tools", lib, "Late"}));

    // A new bar, filled after it is installed, is pruned once it is made.
    QMenuBar* fresh = new QMenuBar;
    window.setMenuBar(fresh);
    for (const char* title : {"Velorin", "File", "Edit", "View", "My Library", "Window", "Help"})
        fresh->addMenu(QString::fromLatin1(title));
    fresh->actions().at(4)->setText(lib);
    ASSERT_TRUE(waitUntil([&] { return pruner->prunes() == 2; }));
    EXPECT_EQ(titlesOf(window.menuBar()), QStringList({"Velorin", lib, "Help"}));

    // A bar made as the window's child from the start counts as new too.
    QMenuBar* child = new QMenuBar(&window);
    for (const char* title : {"Velorin", "File", "Help"}) child->addMenu(QString::fromLatin1(title));
    window.setMenuBar(child);
    ASSERT_TRUE(waitUntil([&] { return pruner->prunes() == 3; }));
    EXPECT_EQ(titlesOf(window.menuBar()), QStringList({"Velorin", "Help"}));
}

}  // namespace
}  // namespace velorin::testing
