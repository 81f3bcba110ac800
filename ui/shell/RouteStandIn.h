// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The content of a route's window whose view has not been built yet: the
// window's title and a line that says the window comes later. It holds the
// view model its window would own, when there is one already, so every window
// still gets models of its own.

#include <QString>
#include <QWidget>

#include <memory>

namespace velorin::ui {

class RouteStandIn : public QWidget {
    Q_OBJECT
public:
    RouteStandIn(QString routeId, QString headline, std::shared_ptr<void> viewModel = nullptr,
                 QWidget* parent = nullptr);

    const QString& routeId() const { return routeId_; }
    const std::shared_ptr<void>& viewModel() const { return viewModel_; }

    QSize sizeHint() const override { return {480, 280}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString routeId_;
    QString title_;
    std::shared_ptr<void> viewModel_;
};

}  // namespace velorin::ui
