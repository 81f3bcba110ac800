// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/MainWindow.h"

#include <QHideEvent>
#include <QMenuBar>

#include "platform/bundle/Bundle.h"
#include "ui/home/HomeView.h"
#include "ui/shell/AppMenus.h"
#include "ui/shell/CameraOutputNoticeBox.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/MenuBarPruner.h"

namespace velorin::ui {

MainWindow::MainWindow(HomeView* homeView, QWidget* parent)
    : QMainWindow(parent), content_(new ContentView(homeView, this)), pruner_(nullptr),
      cameraNotice_(new CameraOutputNoticeBox(this)) {
    setWindowTitle(QString::fromStdString(bundle::applicationName()));
    setObjectName(QStringLiteral("mainWindow"));
    auto* bar = new QMenuBar(this);
    fillMenuBar(bar);
    setMenuBar(bar);
    setCentralWidget(content_);
    pruner_ = new MenuBarPruner(this);
}

void MainWindow::setVisible(bool visible) {
    if (visible && !isVisible()) {
        // The controller's first start fills what the children show.
        content_->homeView()->start();
        // A place asked for is one the window manager keeps; else it would
        // place the window anew.
        if (placeWhenHidden_) move(*placeWhenHidden_);
    }
    QMainWindow::setVisible(visible);
}

void MainWindow::hideEvent(QHideEvent* event) {
    if (!event->spontaneous()) {
        placeWhenHidden_ = pos();
        content_->homeView()->stop();
    }
    QMainWindow::hideEvent(event);
}

void MainWindow::bringToFront() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

}  // namespace velorin::ui
