// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell's windows over the home controller's test fixture (a fresh HOME
// and runtime folder, a controller whose phone registry listens on free
// loopback ports, analytics to a loopback server, adb replaced by a
// stand-in): the main queue drained by Qt's loop, and the application's route
// table installed.

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "tests/home/HomeFixture.h"
#include "ui/base/MainQueuePump.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"
#include "ui/shell/RouteTable.h"

namespace velorin::testing {

class ShellFixture : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        pump = std::make_unique<ui::MainQueuePump>();
        ui::installRouteTable();
    }

    void TearDown() override {
        closeAllWindows();
        pump.reset();
        HomeFixture::TearDown();
    }

    // Closes and deletes every window (menus go with their owners).
    static void closeAllWindows() {
        QList<QPointer<QWidget>> windows;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (!window->parentWidget()) windows.append(window);
        for (const auto& window : windows)
            if (window) window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& window : windows) delete window.data();
    }

    // The open windows of the route `id` (a stand-in or a view of its own),
    // known by their title.
    static int windowsOf(const QString& id) {
        QString title;
        for (const auto& route : ui::Router::shared().routes())
            if (route.id == id) title = ui::Resources::text(route.titleKey);
        int count = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (ui::Router::content(w) && w->isVisible() && w->windowTitle() == title) ++count;
        return count;
    }

    std::unique_ptr<ui::MainQueuePump> pump;
};

}  // namespace velorin::testing
