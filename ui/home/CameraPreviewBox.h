// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera preview box's input: a transparent widget over the camera
// picture's rectangle in the preview canvas (the canvas's overlay draws the
// picture, the hover border and the selection bars).
//
// - A drag of at least one point moves the box by the move rule, with its
//   translation measured in the box's own coordinates as they are now (so it
//   is the pointer's movement since the box last moved).
// - A release without a drag toggles the home view's `select` (selecting
//   clears `cameraHover`); a press on the box never reaches the canvas.
// - The pointer over the box sets `cameraHover` while the box is not
//   selected, and clears it while it is.
// - While selected, four 4-point edge handles (children with their own
//   resize cursors) resize the box by the resize rules; from a handle drag's
//   first change until its release the home view's `resizing` holds, and
//   the move rule ignores every event meanwhile.
// - With no camera picture (the controller's cameraFrame is none) the box
//   takes no input: the pointer and clicks reach the canvas under it, and a
//   box selected or hovered when the picture went is neither any more.

#include <QPointF>
#include <QWidget>

#include <array>
#include <optional>

#include "ui/home/CameraBoxGeometry.h"

namespace velorin::ui {

class PreviewCanvas;

class CameraPreviewBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHandle = 4;

    CameraPreviewBox(PreviewCanvas& canvas, QWidget* parent);

    // The edge handle while the box is selected, else null.
    QWidget* handle(BoxHandle which) const;
    // Where a handle lies in canvas coordinates, from the controller's box.
    QRectF handleRect(BoxHandle which) const;
    // The controller's box as the rules take it.
    BoxGeometry boxGeometry() const;

    // Lies over the box as the controller has it now (after a change of the
    // box or of the canvas).
    void follow();
    // Runs a rule's writes on the controller, in order.
    void apply(const BoxWrites& writes);
    // A handle's drag step: `resizing`, then the rule.
    void resizeBy(BoxHandle which, QPointF translation);
    void endResize();
    // The move handler (nothing while resizing).
    void moveBy(QPointF translation);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    class Handle;
    void selectionChanged();
    // Takes input while a camera picture shows, and none without one.
    void followCamera();
    void hover(bool over);
    QPointF inCanvas(const QMouseEvent* event) const;

    PreviewCanvas& canvas_;
    std::array<Handle*, 4> handles_{};
    // The press point in the box's own coordinates; set while pressed.
    std::optional<QPointF> anchor_;
    bool dragging_ = false;
    bool hasCamera_ = true;
};

}  // namespace velorin::ui
