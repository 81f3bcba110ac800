// SPDX-License-Identifier: GPL-3.0-or-later
// The main of a screenshot test: a private Xvfb with openbox, Qt on it through
// xcb, the application's look and its relay of presses beside popups, animations
// off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <memory>

#include "tests/ui/support/Screenshot.h"
#include "ui/base/Animation.h"
#include "ui/base/AppGraphics.h"
#include "ui/base/AppLook.h"
#include "ui/widgets/OutsidePressRelay.h"
#include "support/XvfbSession.h"
#include "BuildPaths.h"

namespace {
bool onX = false;

// Lets layouts settle and the last paint reach the server.
void settlePainting() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(40);
    }
}

// Writes `shot` as <name>.png in the screenshot folder.
QString savePicture(const QPixmap& shot, const QString& name) {
    if (shot.isNull()) return {};
    const QString folder = QString::fromUtf8(VELORIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return shot.save(file, "PNG") ? file : QString();
}
}  // namespace

namespace velorin::testing {

bool screenshotsAvailable() { return onX; }

QString saveScreenshot(QWidget* widget, const QString& name) {
    if (!onX || !widget) return {};
    if (!widget->isWindow()) widget->setWindowFlag(Qt::Window, true);
    widget->show();
    widget->raise();
    if (!QTest::qWaitForWindowExposed(widget, 5000)) return {};
    settlePainting();
    QScreen* screen = widget->screen();
    if (!screen) return {};
    return savePicture(screen->grabWindow(widget->winId()), name);
}

QString saveImage(const QImage& picture, const QString& name) { return savePicture(QPixmap::fromImage(picture), name); }

QString saveScreenArea(QWidget* widget, const QRect& area, const QString& name) {
    if (!onX || !widget) return {};
    settlePainting();
    QScreen* screen = widget->screen();
    if (!screen) return {};
    return savePicture(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()), name);
}

}  // namespace velorin::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto x = std::make_unique<velorin::testing::XvfbSession>();
    if (velorin::testing::XvfbSession::available() && x->start(1600, 1000)) {
        x->startWindowManager();
        setenv("DISPLAY", x->name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        onX = true;
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int status = 0;
    {
        // The application's graphics, which Qt reads before the application exists.
        velorin::ui::prepareAppGraphics();
        QApplication app(argc, argv);
        velorin::ui::applyAppLook(app);
        velorin::ui::OutsidePressRelay::install(app);
        velorin::ui::setAnimationsEnabled(false);
        status = RUN_ALL_TESTS();
    }
    return status;
}
