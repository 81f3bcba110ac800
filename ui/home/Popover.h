// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A popover of the home screen: a Qt::Popup window next to its anchor,
// shown exactly while its flag holds. The owner shows it when the flag turns
// true and hides it when it turns false; however it goes away (a click
// outside, the owner, the anchor's end) its hiding writes false to the flag.
//
// A click outside closes it and goes on to what it landed on, so a row
// beside the popover takes one click (OutsidePressRelay). When that click
// lands on the anchor itself it only closes the popover, so the anchor's
// button does not open it again at once; a popover that its anchor does not
// open lets such a click go on to the anchor too (setAnchorPressGoesOn).
//
// Placement: below the anchor, centred under its bottom edge, or above a
// point of the anchor given in unit coordinates ((0.5, 0) is the middle of
// its top edge), kept on the screen. While shown it follows its anchor's
// window when that window moves or changes size.

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "ui/widgets/PopupPlacement.h"

namespace velorin::ui {

class Popover : public QWidget {
    Q_OBJECT

public:
    enum class Side { below, above };
    static constexpr int kGap = kPopupGap;

    // `hidden` runs each time the popover goes away (it writes the flag false).
    Popover(QWidget* anchor, Side side, std::function<void()> hidden, QPointF unitPoint = {0.5, 1});
    // A popover that goes with its anchor while shown still writes its flag.
    ~Popover() override;

    QWidget* anchor() const { return anchor_; }
    Side side() const { return side_; }
    // The popover's backdrop (the system popover's dark material tinted with
    // qd_black_3 at 0.3 unless set).
    void setBackdrop(const QColor& colour);
    const QColor& backdrop() const { return backdrop_; }

    // Sizes the popover to its content, places it by its anchor and shows it.
    void present();
    // Places it again (the anchor moved).
    void place();
    // Follows a flag: shows while it holds, hides otherwise.
    void follow(bool shown);
    // Whether a press on the anchor, while open, closes it and also reaches
    // the anchor (false: it only closes it).
    void setAnchorPressGoesOn(bool goesOn) { anchorPressGoesOn_ = goesOn; }

    // The backdrop every popover paints: the dark popover material
    // (qd_black_2) with qd_black_3 at 0.3 over it.
    static QColor materialBackdrop();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The anchor's window, watched while the popover is shown.
    QPointer<QWidget> anchorWindow_;
    QPointer<QWidget> anchor_;
    Side side_;
    std::function<void()> hidden_;
    QPointF unitPoint_;
    QColor backdrop_;
    bool anchorPressGoesOn_ = false;
};

}  // namespace velorin::ui
