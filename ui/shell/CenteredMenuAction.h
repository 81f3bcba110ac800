// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A menu entry drawn as its text centred on the palette's "qd_black_1", for
// the menus whose entries sit on that background (the uninstall items, the
// top bar's menu). A click or Return on the row triggers the action and closes
// the menu it sits in.

#include <QString>
#include <QWidgetAction>

namespace velorin::ui {

class CenteredMenuAction : public QWidgetAction {
    Q_OBJECT
public:
    CenteredMenuAction(const QString& text, QObject* parent);

    // The row a menu shows for this action.
    QWidget* row() const { return defaultWidget(); }
};

}  // namespace velorin::ui
