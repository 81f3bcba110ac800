// SPDX-License-Identifier: GPL-3.0-or-later
// The main of an offscreen view test: one QApplication for the whole program,
// the application's look and its relay of presses beside popups, animations
// off.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "ui/base/Animation.h"
#include "ui/base/AppGraphics.h"
#include "ui/base/AppLook.h"
#include "ui/widgets/OutsidePressRelay.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // The application's graphics, which Qt reads before the application exists.
    velorin::ui::prepareAppGraphics();
    QApplication app(argc, argv);
    velorin::ui::applyAppLook(app);
    velorin::ui::OutsidePressRelay::install(app);
    velorin::ui::setAnimationsEnabled(false);
    return RUN_ALL_TESTS();
}
