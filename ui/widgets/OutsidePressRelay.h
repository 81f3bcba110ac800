// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The press that closes a popup also reaches what it landed on: a click on a
// row beside an open menu closes the menu and runs the row, in one click.
//
// Watches one popup (a Qt::Popup widget or a menu). A press outside it closes
// it; unless the press is on its anchor, the same press is then handed to the
// window under the pointer at once, so the release that follows completes the
// click there. A press on the anchor (a widget, or an area such as a button a
// list draws) only closes the popup, so the anchor does not open it again. Qt's own replay of such presses, where a
// platform has one, is turned off, so no press arrives twice. Presses into a
// window that a modal dialog blocks are dropped.

#include <QObject>
#include <QRect>
#include <QWidget>

#include <functional>

namespace velorin::ui {

class OutsidePressRelay : public QObject {
public:
    // The anchor's area in global coordinates; empty when there is none.
    using AnchorArea = std::function<QRect()>;

    // Lives as a child of `popup`.
    static OutsidePressRelay* install(QWidget* popup, AnchorArea anchor);
    // The anchor is a widget (while it is shown); it may be null or go away first.
    static OutsidePressRelay* install(QWidget* popup, QWidget* anchor);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OutsidePressRelay(QWidget* popup, AnchorArea anchor);

    QWidget* popup_;
    AnchorArea anchor_;
};

}  // namespace velorin::ui
