// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the view tests (include as "tests/ui/support/UiTestSupport.h"): pixels of a grabbed widget, mouse paths that Qt's
// QTest lacks (a drag in several moves with the button held), and the event
// loop turned for a while.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QWidget>

#include <functional>

class QFileDialog;

namespace velorin::testing {

// The widget as it paints, at device pixel ratio 1.
QImage grabImage(QWidget* widget);

// The colour at `p` of a grabbed picture (logical coordinates).
QColor pixel(const QImage& image, QPoint p);

// Whether two colours are within `tolerance` in every channel.
bool near(const QColor& a, const QColor& b, int tolerance = 2);

// Turns the event loop until `done` holds or `ms` pass; answers `done()`.
bool waitUntil(const std::function<bool()>& done, int ms = 2000);

// Mouse events sent straight to the widget, in its coordinates.
void mousePress(QWidget* w, QPointF p, Qt::MouseButton b = Qt::LeftButton);
void mouseMove(QWidget* w, QPointF p, Qt::MouseButtons held = Qt::LeftButton);
void mouseRelease(QWidget* w, QPointF p, Qt::MouseButton b = Qt::LeftButton);
// Enter and leave as the window system sends them.
void mouseEnter(QWidget* w, QPointF p = {});
void mouseLeave(QWidget* w);
// A click at `p` of `w` handed to w's window as the window system hands it
// in, so an open popup sees it first.
void windowClick(QWidget* w, QPointF p);

// The file dialog on screen, once one is there (null after two seconds).
QFileDialog* waitForFileDialog();

}  // namespace velorin::testing
