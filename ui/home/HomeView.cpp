// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/HomeView.h"

#include <QPainter>

#include "ui/shell/QD_Color.h"
#include "ui/shell/Router.h"

namespace velorin::ui {

HomeView::HomeView(HomeViewModelRef model, QWidget* parent) : QWidget(parent), homeVM_(std::move(model)) {
    // Windows the controller opens (the consent window) are routes like any other.
    homeVM_->setOpenURL([](const std::string& url) { Router::shared().open(QString::fromStdString(url)); });
}

void HomeView::start() {
    homeVM_->start();
    Q_EMIT started();
}

void HomeView::stop() {
    homeVM_->stop();
    Q_EMIT stopped();
}

void HomeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QD_Color::qd_black());
}

}  // namespace velorin::ui
