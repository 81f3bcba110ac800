// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The borderless button of every view: its label is drawn from two live
// flags, hovered and pressed, so each caller draws its own normal, hover and
// pressed looks.
//
// - pressed: true from the left button's press on the button until its
//   release, wherever the pointer goes meanwhile.
// - hovered: true while the pointer is over the button. Qt holds the Leave
//   event back while a button is held (the press grabs the mouse), so during
//   a press hovered follows rect().contains(pos) of each move.
// - The action runs on `clicked`: once per click, only when the release is
//   over the button.
//
// The label is either a painter callback, run on each paint, or a state
// callback, run on each change of a flag, for labels built of child widgets
// (children are made transparent for the mouse, so the button keeps every
// press). Both flags start false and fall back to false when the button is
// hidden. The button takes no keyboard focus, so a click leaves the focus
// where it was. A label that covers every pixel of the button may say so
// (setOpaque): the parent then does not repaint under it.

#include <QAbstractButton>

#include <functional>

namespace velorin::ui {

class QDButton : public QAbstractButton {
    Q_OBJECT

public:
    using Action = std::function<void()>;
    using Painter = std::function<void(QPainter& painter, const QRect& rect, bool hovered, bool pressed)>;
    using StateChanged = std::function<void(bool hovered, bool pressed)>;

    explicit QDButton(Action action, Painter label = {}, QWidget* parent = nullptr);

    bool hovered() const { return hovered_; }
    bool pressed() const { return pressed_; }

    void setAction(Action action) { action_ = std::move(action); }
    void setLabel(Painter label);
    // Runs once now with the current flags, then on each change.
    void setOnStateChange(StateChanged changed);
    // The label paints every pixel of the button.
    void setOpaque(bool opaque);

Q_SIGNALS:
    void stateChanged(bool hovered, bool pressed);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void setFlags(bool hovered, bool pressed);

    Action action_;
    Painter label_;
    StateChanged stateChanged_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool opaque_ = false;
};

}  // namespace velorin::ui
