// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window and display picker, the content of the route "appscreenview":
// a grid of four columns of thumbnails, each with its application's name.
// Coming on screen it asks its model for a refresh; leaving it empties the
// list. A pick marks the item, posts it to the home controller as
// "com.quadrell.velorin.addScreen" and closes the window. Escape closes it
// and picks nothing.

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "ui/pickers/models/AppScreenViewModel.h"
#include "ui/widgets/QDButton.h"

class QGridLayout;

namespace velorin::ui {

class AppScreenView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 400;
    static constexpr int kColumns = 4;

    // `label`: the accessible name of every thumbnail.
    AppScreenView(std::shared_ptr<AppScreenViewModel> appscreenVM, QString label, QWidget* parent = nullptr);

    const std::shared_ptr<AppScreenViewModel>& appscreenVM() const { return appscreenVM_; }
    // One cell per listed item, in the list's order.
    const std::vector<QDButton*>& cells() const { return cells_; }
    QGridLayout* grid() const { return grid_; }

    // A cell's action: at most one chosen item, the pick posted, the window closed.
    void selectItem(const AppScreenItemRef& item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildCells();

    std::shared_ptr<AppScreenViewModel> appscreenVM_;
    QString label_;
    QWidget* cellsHolder_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<QDButton*> cells_;
    bool refreshWhenExposed_ = false;
};

}  // namespace velorin::ui
