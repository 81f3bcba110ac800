// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Trims the menu bar to the application menu, the library menu and the last
// menu. Of n top-level menus, those at 1 .. n-2 go unless their title (with
// '&' marks stripped) is the localized "my_library" text; a bar of fewer than
// three menus stays as it is.
//
// The pruner of a main window trims its bar on the event loop's first turn
// (never while the window is being built) and again whenever the window gets
// a new bar. Adding or removing items inside a menu, or menus on the current
// bar, prunes nothing.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class QMainWindow;
class QMenuBar;

namespace velorin::ui {

// The indexes to remove from a bar with these titles, ascending.
std::vector<int> menusToPrune(const QStringList& titles, const QString& keep);

// Removes those menus from `bar` by pointer, each chosen before the first
// removal. A null bar is passed over.
void pruneMenuBar(QMenuBar* bar);

class MenuBarPruner : public QObject {
    Q_OBJECT
public:
    explicit MenuBarPruner(QMainWindow* window);

    // How many bars were pruned (tests).
    int prunes() const { return prunes_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pruneLater();
    void prune();

    QMainWindow* window_;
    QPointer<QMenuBar> pruned_;  // the bar pruned last; null once it is gone
    bool launched_ = false;
    bool pending_ = false;
    int prunes_ = 0;
};

}  // namespace velorin::ui
