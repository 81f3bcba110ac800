// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Escape closes the window that `content` is in, as its cancel or close
// button would, whichever of its children has the focus (an open popup or
// menu takes Escape first and closes itself only).

class QWidget;

namespace velorin::ui {

void closeWindowOnEscape(QWidget* content);

}  // namespace velorin::ui
