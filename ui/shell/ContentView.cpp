// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/ContentView.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"
#include "ui/home/HomeView.h"
#include "ui/shell/AppMenus.h"
#include "ui/shell/CenteredMenuAction.h"

namespace velorin::ui {
namespace {

// Stacks a thin top bar over the home view and gives the bar its menu button. The constructor
// calls makeTopBar() first, which creates the button and its menu and stores both in members, then
// places the home view below with all the remaining height. Menu choices leave through the router
// or through postOpenLibrary(), which the menu bar uses too.
constexpr int kButtonWidth = 24;
constexpr int kTrailingPadding = 8;
constexpr int kIconSide = 16;
constexpr int kMenuMinimumWidth = 140;

// Changes only the Window colour in a copy of the widget's palette. Without auto fill a child
// widget would not paint that colour itself. The same widget comes back, so the call can wrap a
// `new`.
QWidget* filled(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    return widget;
}

}  // namespace

ContentView::ContentView(HomeView* homeView, QWidget* parent) : QWidget(parent), homeView_(homeView) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeTopBar());
    homeView_->setParent(this);
    // With the bar's 28 + 1 above it, the whole content needs at least 1074 x 631.
    homeView_->setMinimumSize(kHomeMinimumWidth, kHomeMinimumHeight);
    homeView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Only the home view has a stretch factor, so extra height goes to it and the bar keeps its
    // own.
    column->addWidget(homeView_, 1);
}

QWidget* ContentView::makeTopBar() {
    auto* bar = filled(new QWidget(this), QD_Color::qd_black_1());
    bar->setObjectName(QStringLiteral("topBar"));
    auto* stack = new QVBoxLayout(bar);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* row = new QWidget(bar);
    row->setFixedHeight(kBarHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, kTrailingPadding, 0);
    line->setSpacing(0);
    // The stretch takes up the free width and pushes the button to the right end, 8 short of the
    // edge.
    line->addStretch(1);

    menuButton_ = new QToolButton(row);
    menuButton_->setObjectName(QStringLiteral("menuButton"));
    // A 16 wide icon centred in 24 leaves 4 at each side, so it ends 8 + 4 = 12 from the window's
    // edge.
    menuButton_->setFixedWidth(kButtonWidth);
    menuButton_->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where it was.
    menuButton_->setFocusPolicy(Qt::NoFocus);
    // The button has no action of its own, so the menu opens at the press, without the delay of a
    // held button.
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setIconSize(QSize(kIconSide, kIconSide));
    // The pixmap is tinted at the same size as the icon size set above, so the button has no need
    // to scale it.
    menuButton_->setIcon(QIcon(Resources::tinted("ic_menu", QD_Color::qd_brand(), QSize(kIconSide, kIconSide))));
    // Borderless, and no pull-down arrow beside the icon.
    menuButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"
                                              "QToolButton::menu-indicator { image: none; width: 0; }"));
    line->addWidget(menuButton_, 0, Qt::AlignVCenter);

    // setMenu() does not take ownership; the button as parent is what deletes the menu.
    menu_ = new QMenu(menuButton_);
    menu_->setObjectName(QStringLiteral("topMenu"));
    filled(menu_, QD_Color::qd_black_1());
    // A minimum only: a longer localized entry widens the menu through the size hint of its row.
    menu_->setMinimumWidth(kMenuMinimumWidth);
    auto* setting = new CenteredMenuAction(Resources::text("setting"), menu_);
    connect(setting, &QAction::triggered, this, [] { Router::shared().open(QStringLiteral("Velorin://settingview")); });
    auto* library = new CenteredMenuAction(Resources::text("my_library"), menu_);
    connect(library, &QAction::triggered, this, [] { postOpenLibrary(); });
    menu_->addAction(setting);
    menu_->addAction(library);
    menuButton_->setMenu(menu_);
    // The button sits at the bar's trailing end: its menu opens below it and
    // ends at its right edge, inside the window, with its rows left to right.
    menuButton_->setLayoutDirection(Qt::RightToLeft);
    menu_->setLayoutDirection(Qt::LeftToRight);

    auto* divider = filled(new QWidget(bar), QD_Color::qd_black_3());
    // The row and the divider both have fixed heights, so the bar comes to 29 with no spacing
    // between them.
    divider->setFixedHeight(kDividerHeight);
    stack->addWidget(row);
    stack->addWidget(divider);
    return bar;
}

}  // namespace velorin::ui
