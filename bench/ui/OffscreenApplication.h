// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one QApplication of a view benchmark, made on first use: offscreen
// (unless the environment names another platform), the application's look,
// animations off.

#include <QApplication>

#include <cstdlib>

#include "ui/base/Animation.h"
#include "ui/base/AppLook.h"

namespace velorin::bench {

inline QApplication& offscreenApplication(const char* programName) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto* a = new QApplication(argc, argv);
        ui::applyAppLook(*a);
        ui::setAnimationsEnabled(false);
        return a;
    }();
    return *app;
}

}  // namespace velorin::bench
