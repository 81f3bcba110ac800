// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The widget side shared by the three slider kinds: it follows the mouse for
// the style (presses, drags past a minimum distance, taps), keeps which thumb
// the pointer hovers, paints through the style, and takes its minimum size
// and size policy from it.
//
// A drag that ends without a release (the slider hidden or disabled, the
// mouse grab lost, a move arriving with the button already up) ends as a
// release does, so no stale drag offset makes the next drag jump; a press
// that had not yet become a drag is then dropped, not taken as a tap.
//
// The slider is opaque (it fills its rectangle with its palette's window
// colour, inherited from its container), so repainting it during a drag
// repaints nothing behind it.

#include <QPointF>
#include <QWidget>

#include <optional>

#include "ui/sliders/SliderStyle.h"

namespace velorin::ui {

class SliderView : public QWidget {
    Q_OBJECT

public:
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    // Reads the style in force again (after a style was set above it).
    void refreshFromEnvironment();
    // Whether a press on a part is being followed.
    bool isTracking() const { return press_.has_value(); }
    // The thumb the pointer is over, if any.
    std::optional<SliderPart> hoveredThumb() const { return hovered_; }

protected:
    explicit SliderView(QWidget* parent);

    // Forgets the style read before.
    virtual void environmentChanged() = 0;
    virtual QSize styleMinimumSize() const = 0;
    virtual QSizePolicy styleSizePolicy() const = 0;
    // The grip of a press; the style that answers serves the whole gesture.
    virtual std::optional<SliderGrip> beginGrip(QPointF point) = 0;
    virtual std::optional<SliderPart> thumbAt(QPointF point) const = 0;
    virtual void dragChanged(SliderPart part, QPointF start, QPointF location) = 0;
    virtual void dragEnded(SliderPart part) = 0;
    virtual void tapped(SliderPart part) = 0;
    // The gesture is over.
    virtual void endGrip() = 0;
    virtual void paintSlider(QPainter& painter, const SliderPaintContext& context) = 0;

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Press {
        SliderGrip grip;
        QPointF start;
        bool dragging = false;
    };

    // One change event; false when the slider went away during it.
    bool change(QPointF location);
    // Ends the press: a drag ends, a press that never became one is a tap
    // when `released` (a real release), else dropped.
    void finishPress(bool released);
    void setHovered(std::optional<SliderPart> part);

    std::optional<Press> press_;
    std::optional<SliderPart> hovered_;
};

}  // namespace velorin::ui
