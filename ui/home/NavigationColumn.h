// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The home view's left navigation: a column 68 wide on qd_black_1 with one
// 44 x 44 button per entry of the controller's navigationItems, 16 from the
// top and 8 apart, pushed to the top.
//
// The buttons are made again whenever the list is published; each repaints
// when its entry's `selected` is published. A button shows its entry's
// selected image on qd_black_2 while the entry is selected, its hovered
// image on qd_black_2 under the pointer, else its normal image on
// qd_black_1, clipped to corners of radius 8; its tooltip is the entry's
// localized tip. A click deselects every other selected entry (entries
// already unselected are not written), toggles the clicked one and shows
// its panel (detailToolType).

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "home/HomeViewModel.h"

class QVBoxLayout;

namespace velorin::ui {

class QDButton;

class NavigationColumn : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 68;
    static constexpr int kButtonSize = 44;
    static constexpr int kSpacing = 8;
    static constexpr int kTop = 16;

    explicit NavigationColumn(const HomeViewModelRef& model, QWidget* parent = nullptr);

    // The buttons, in list order.
    const std::vector<QDButton*>& buttons() const { return buttons_; }

    // What a click on the entry does.
    static void select(HomeViewModel& model, const NavigationItem& clicked);

private:
    void rebuild();

    std::weak_ptr<HomeViewModel> model_;
    QVBoxLayout* list_;
    std::vector<QDButton*> buttons_;
};

}  // namespace velorin::ui
