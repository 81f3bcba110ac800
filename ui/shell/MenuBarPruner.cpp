// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/MenuBarPruner.h"

#include <QAction>
#include <QChildEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

#include "ui/base/Resources.h"

namespace velorin::ui {

std::vector<int> menusToPrune(const QStringList& titles, const QString& keep) {
    std::vector<int> indexes;
    const int n = static_cast<int>(titles.size());
    if (n < 3) return indexes;
    for (int i = 1; i <= n - 2; ++i)
        if (titles[i] != keep) indexes.push_back(i);
    return indexes;
}

void pruneMenuBar(QMenuBar* bar) {
    if (!bar) return;
    const QList<QAction*> menus = bar->actions();
    QStringList titles;
    for (const QAction* menu : menus) titles.append(QString(menu->text()).remove(QLatin1Char('&')));
    std::vector<QAction*> doomed;
    for (int index : menusToPrune(titles, Resources::text("my_library"))) doomed.push_back(menus[index]);
    for (QAction* menu : doomed) bar->removeAction(menu);
}

MenuBarPruner::MenuBarPruner(QMainWindow* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
    // Launching has finished once the loop turns: prune then, not now.
    QTimer::singleShot(0, this, [this] {
        launched_ = true;
        pruned_ = nullptr;
        prune();
    });
}

bool MenuBarPruner::eventFilter(QObject* watched, QEvent* event) {
    // A child that arrives may be a new bar, not yet fully made (and not yet
    // filled by its maker): look at the window's bar on the next turn.
    if (watched == window_ && launched_ &&
        (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished))
        pruneLater();
    return QObject::eventFilter(watched, event);
}

void MenuBarPruner::pruneLater() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        prune();
    });
}

void MenuBarPruner::prune() {
    auto* bar = qobject_cast<QMenuBar*>(window_->menuWidget());
    if (!bar || bar == pruned_) return;
    pruned_ = bar;
    pruneMenuBar(bar);
    ++prunes_;
}

}  // namespace velorin::ui
