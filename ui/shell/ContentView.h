// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's content: a thin top bar on "qd_black_1" (a 28-high row
// and a one-pixel divider) with the application's menu button at its right
// end, above the home view, which is never narrower than 1074 or lower than
// 602. The menu button is the icon "ic_menu" tinted "qd_brand", without an
// indicator; its menu holds "setting" (the settings window) and "my_library"
// (the media library in the main window).

#include <QWidget>

class QMenu;
class QToolButton;

namespace velorin::ui {

class HomeView;

class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 28;
    static constexpr int kDividerHeight = 1;
    static constexpr int kHomeMinimumWidth = 1074;
    static constexpr int kHomeMinimumHeight = 602;

    // Takes `homeView` as its child for good.
    explicit ContentView(HomeView* homeView, QWidget* parent = nullptr);

    HomeView* homeView() const { return homeView_; }
    QToolButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }

private:
    QWidget* makeTopBar();

    HomeView* homeView_;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace velorin::ui
