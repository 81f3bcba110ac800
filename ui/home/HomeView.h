// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The home view of the main window. It owns the home controller for the
// view's whole life and routes the controller's window openings through the
// application's routes. start() and stop() run the controller's start and
// stop; the main window calls them as it comes on screen and leaves it.

#include <QWidget>

#include "home/HomeViewModel.h"

namespace velorin::ui {

class HomeView : public QWidget {
    Q_OBJECT
public:
    // The controller made with the default services (tests give their own).
    explicit HomeView(HomeViewModelRef model = HomeViewModel::create(), QWidget* parent = nullptr);

    const HomeViewModelRef& homeVM() const { return homeVM_; }

    void start();
    void stop();

Q_SIGNALS:
    // After the controller's start and stop.
    void started();
    void stopped();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HomeViewModelRef homeVM_;
};

}  // namespace velorin::ui
