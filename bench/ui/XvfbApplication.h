// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one QApplication of a view benchmark that draws on a real X server:
// made on first use on a private Xvfb of 1600 x 1000 with openbox, with the
// application's graphics and look. Null when Xvfb cannot start. Include it
// last (XvfbSession.h removes Xlib's macros at its end).

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "ui/base/AppGraphics.h"
#include "ui/base/AppLook.h"
#include "tests/support/XvfbSession.h"

namespace velorin::bench {

inline QApplication* xvfbApplication(const char* programName) {
    static std::unique_ptr<testing::XvfbSession> x;
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    static QApplication* app = []() -> QApplication* {
        x = std::make_unique<testing::XvfbSession>();
        if (!testing::XvfbSession::available() || !x->start(1600, 1000)) return nullptr;
        x->startWindowManager();
        setenv("DISPLAY", x->name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        ui::prepareAppGraphics();
        auto* a = new QApplication(argc, argv);
        ui::applyAppLook(*a);
        return a;
    }();
    return app;
}

}  // namespace velorin::bench
