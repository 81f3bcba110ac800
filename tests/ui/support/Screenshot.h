// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Screenshots of views for people to look at: a test program built with
// SCREENSHOTS runs on its own Xvfb with openbox (ScreenshotMain.cpp), and
// saveScreenshot shows a widget as a window there and writes what the X server
// shows of it to build/screenshots/<name>.png.

#include <QString>
#include <QWidget>

namespace velorin::testing {

// Whether this program draws on a real X server (false: the test skips).
bool screenshotsAvailable();

// Shows `widget` as a top-level window (when it is not one already), waits
// until it is exposed and painted, and saves the window's pixels. Answers the
// file written, empty on failure.
QString saveScreenshot(QWidget* widget, const QString& name);

// The file a picture called `name` goes to, in a folder that exists.
QString screenshotFile(const QString& name);

}  // namespace velorin::testing
