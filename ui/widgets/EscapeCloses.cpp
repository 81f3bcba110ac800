// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/EscapeCloses.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace velorin::ui {

// Attaches a window-wide shortcut owned by the content; window() is looked up at each press, so
// moving the content to another window is followed.
void closeWindowOnEscape(QWidget* content) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), content);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, content, [content] { content->window()->close(); });
}

}  // namespace velorin::ui
