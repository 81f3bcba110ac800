// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera pickers over a started home controller (the shell's fixture: a
// phone registry on free loopback ports, the main queue on Qt's loop, the
// route table): the phone lists follow the controller's registry, the
// controller's window openings go through the routes, and every window the
// routes open is kept for the test to find.

#include <QPointer>
#include <QTest>

#include <vector>

#include "home/PhoneListSlot.h"
#include "tests/home/SelectSourceCatcher.h"
#include "tests/ui/shell/ShellFixture.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/Router.h"

namespace velorin::testing {

class PickerFixture : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        startModel();
        PhoneListSlot::shared().setRegistry([this] { return manager; });
        model->setOpenURL([](const std::string& url) { ui::Router::shared().open(QString::fromStdString(url)); });
        ui::Router::shared().setOpenedHook([this](QWidget* window, const ui::Route& route) {
            opened.push_back({window, route.id});
        });
    }
    void TearDown() override {
        ui::Router::shared().setOpenedHook(nullptr);
        PhoneListSlot::shared().setRegistry(nullptr);
        ShellFixture::TearDown();
    }

    // The views of the open windows of route `id`, newest last.
    template <class View>
    std::vector<View*> openViews(const QString& id) {
        std::vector<View*> views;
        for (const auto& window : opened) {
            if (window.id != id || !window.window || !window.window->isVisible()) continue;
            if (auto* view = qobject_cast<View*>(ui::Router::content(window.window))) views.push_back(view);
        }
        return views;
    }

    // Shows `widget` as a window of its own and lets its first paint happen.
    static void showWindow(QWidget* widget) {
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget, 2000));
        QApplication::processEvents();
    }

    // The phone's next datagram, the event loop (and the main queue) turning meanwhile.
    static std::optional<Datagram> receiveWhileRunning(PhoneUdp& phone, std::chrono::milliseconds timeout = 2000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            QApplication::processEvents();
            if (auto datagram = phone.receive(10ms)) return datagram;
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    struct Opened {
        QPointer<QWidget> window;
        QString id;
    };
    std::vector<Opened> opened;
};

}  // namespace velorin::testing
