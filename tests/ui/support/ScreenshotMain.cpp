// SPDX-License-Identifier: GPL-3.0-or-later
// The main of a screenshot test: a private Xvfb with openbox, Qt on it through
// xcb, the application's look, animations off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <memory>

#include "tests/ui/support/Screenshot.h"
#include "ui/shell/Animation.h"
#include "ui/shell/AppLook.h"
#include "support/XvfbSession.h"
#include "BuildPaths.h"

namespace {
bool onX = false;
}

namespace velorin::testing {

bool screenshotsAvailable() { return onX; }

QString saveScreenshot(QWidget* widget, const QString& name) {
    if (!onX || !widget) return {};
    if (!widget->isWindow()) widget->setWindowFlag(Qt::Window, true);
    widget->show();
    widget->raise();
    if (!QTest::qWaitForWindowExposed(widget, 5000)) return {};
    // Let layouts settle and the first paint reach the server.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(40);
    }
    QScreen* screen = widget->screen();
    if (!screen) return {};
    const QPixmap shot = screen->grabWindow(widget->winId());
    if (shot.isNull()) return {};
    const QString file = screenshotFile(name);
    return shot.save(file, "PNG") ? file : QString();
}

QString screenshotFile(const QString& name) {
    const QString folder = QString::fromUtf8(VELORIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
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
        // Web page views share OpenGL contexts with the windows; Qt WebEngine
        // needs this before the application exists.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        velorin::ui::applyAppLook(app);
        velorin::ui::setAnimationsEnabled(false);
        status = RUN_ALL_TESTS();
    }
    return status;
}
