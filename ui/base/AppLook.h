// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's look: the Fusion style with a dark palette built from the
// named colours (text white, so every caret is white; the accent is the brand
// colour) and the application font at body size.

class QApplication;
class QPalette;

namespace velorin::ui {

QPalette darkPalette();
void applyAppLook(QApplication& app);

}  // namespace velorin::ui
