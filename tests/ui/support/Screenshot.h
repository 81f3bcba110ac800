// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Screenshots of views for people to look at: a test program built with
// SCREENSHOTS runs on its own Xvfb with openbox (ScreenshotMain.cpp), and
// saveScreenshot shows a widget as a window there and writes what the X server
// shows of it to build/screenshots/<name>.png.

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

namespace velorin::testing {

// Whether this program draws on a real X server (false: the test skips).
bool screenshotsAvailable();

// Shows `widget` as a top-level window (when it is not one already), waits
// until it is exposed and painted, and saves the window's pixels. Answers the
// file written, empty on failure.
QString saveScreenshot(QWidget* widget, const QString& name);

// Saves what the screen shows over `area` (global coordinates) on `widget`'s
// screen, once painting has settled: a window and the popups over it. Answers
// the file written, empty on failure.
QString saveScreenArea(QWidget* widget, const QRect& area, const QString& name);

// Saves a picture (a frame of ours) in the same folder. Answers the file
// written, empty on failure.
QString saveImage(const QImage& picture, const QString& name);

}  // namespace velorin::testing
