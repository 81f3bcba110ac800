// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The click that closes a popup also reaches what it landed on: a click on
// a row beside an open menu closes the menu and runs the row, in one click.
//
// One event filter of the application does this for every popup: Qt::Popup
// windows of ours, menus (the menu bar's included) and the lists of combo
// boxes. It works on the windows' mouse events, before Qt gives them to the
// popup. A press outside every open popup is held while the popup keeps the
// pointer; at its release the popup gets the press and closes in its own
// way, and once no popup is open any more the press and the release are
// handed to the window of ours that the screen shows under the press, so the
// click completes there. (Were the press handed on at once, the popup's
// closing would give up the pointer between press and release, and the
// window system may then send the release nowhere.) A press on another
// program's window that lies over ours only closes the popup. The click
// stays with the popups when one is still open after the press (a menu bar
// switching menus), and is not handed on when the popup marked the press
// with Qt::WA_NoMouseReplay: it landed on the popup's anchor, which would
// open it again. Qt's own popups mark presses on their anchors themselves (a
// combo box, a menu's setNoReplayFor, a tool button's menu); ours call
// markAnchorPress from their mousePressEvent. Clicks into a window that a
// modal dialog blocks are dropped.

#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

class QCoreApplication;
class QWidget;
class QWindow;

namespace velorin::ui {

class OutsidePressRelay : public QObject {
    Q_OBJECT

public:
    // Installs the application's relay, once; a child of `application`.
    static void install(QCoreApplication& application);

    // From a popup's mousePressEvent: a press outside `popup` on `anchor`
    // (global coordinates) only closes the popup.
    static void markAnchorPress(QWidget& popup, const QMouseEvent& press, const QRect& anchor);
    // A widget's area in global coordinates while it is shown; empty otherwise.
    static QRect globalArea(const QWidget* widget);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OutsidePressRelay(QObject* parent);
    bool pressed(const QMouseEvent& press);
    bool released(const QMouseEvent& release);
    void handOn(const QMouseEvent& press, const QMouseEvent& release);

    // The press held until its release, and the popup that was open.
    QPointer<QWidget> popup_;
    std::unique_ptr<QMouseEvent> held_;
};

}  // namespace velorin::ui
