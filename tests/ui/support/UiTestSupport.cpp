// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/support/UiTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFileDialog>
#include <QMouseEvent>
#include <QTest>

#include <cstdlib>

namespace velorin::testing {

// Gives view tests pixels to compare, synthetic mouse input and bounded waits. The press, move,
// release, enter and leave helpers deliver synchronously to the widget they are given, with no hit
// testing, while windowClick goes in through the native window. waitForFileDialog polls by way of
// waitUntil.
QImage grabImage(QWidget* widget) {
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.devicePixelRatio() != 1.0) {
        // At ratio 2 a 100x50 widget grabs as 200x100 pixels; scaling back lets pixel() index by
        // widget coordinates, and the fast mode picks existing pixels instead of blending colours.
        image = image.scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        image.setDevicePixelRatio(1.0);
    }
    return image;
}

QColor pixel(const QImage& image, QPoint p) {
    if (!image.rect().contains(p)) return {};
    return QColor::fromRgba(image.pixel(p));
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // One last check after the deadline; time is read only between turns, so a slow handler
        // can overrun `ms`.
        if (timer.elapsed() > ms) return done();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(1);
    }
    return true;
}

namespace {
void send(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // `button` is what changed and `buttons` what is held afterwards, so a release passes NoButton
    // for the latter.
    QMouseEvent event(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
}  // namespace

void mousePress(QWidget* w, QPointF p, Qt::MouseButton b) { send(w, QEvent::MouseButtonPress, p, b, b); }
void mouseMove(QWidget* w, QPointF p, Qt::MouseButtons held) {
    send(w, QEvent::MouseMove, p, Qt::NoButton, held);
}
void mouseRelease(QWidget* w, QPointF p, Qt::MouseButton b) {
    send(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}
void windowClick(QWidget* w, QPointF p) {
    QWidget* top = w->window();
    const QPoint at = top->mapFromGlobal(w->mapToGlobal(p)).toPoint();
    // windowHandle() is null until the window has a native handle, so show it first.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}
void mouseEnter(QWidget* w, QPointF p) {
    QEnterEvent event(p, p, w->mapToGlobal(p));
    QApplication::sendEvent(w, &event);
}
void mouseLeave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

QFileDialog* waitForFileDialog() {
    QFileDialog* found = nullptr;
    waitUntil([&] {
        // If several are visible, the last one listed wins.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) found = d;
        return found != nullptr;
    });
    return found;
}

}  // namespace velorin::testing
