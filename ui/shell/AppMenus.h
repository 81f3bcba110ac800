// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's menu bar, in order:
// - the application menu "Velorin": about and update (window routes), the
//   two uninstall commands (each posts its notification with no object),
//   a separator and Quit, the only item with a shortcut;
// - "my_library": shows the media library in the main window (posts the
//   open-library notification with true, as the top bar's menu does);
// - Help: opens the localized help page in the browser; when no program
//   can, a notice under the Help menu's title says so, with the address.

#include <QRect>
#include <QString>

class QMenuBar;
class QWidget;

namespace velorin::ui {

// Fills an empty bar with the three menus.
void fillMenuBar(QMenuBar* bar);

// Posts the open-library notification with the boolean true.
void postOpenLibrary();

// Opens `address` with the desktop's browser when it is an http or https
// URL; anything else (no URL, another scheme, a "Velorin://" route) opens
// nothing and logs. Answers whether it was handed on (to the desktop, off the
// GUI thread). A page no program opens is told beside `from` (its `area`).
bool openHelpPage(const QString& address, QWidget* from = nullptr, QRect area = {});

}  // namespace velorin::ui
