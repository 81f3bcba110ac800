// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/CameraPreviewBox.h"

#include <QLineF>
#include <QMouseEvent>

#include "ui/home/HomeView.h"
#include "ui/home/PreviewCanvas.h"

namespace velorin::ui {

// One edge handle: a thin strip that takes the drags of its edge.
class CameraPreviewBox::Handle : public QWidget {
public:
    // A child of the box, so it is destroyed with it at the latest. It sets no geometry here;
    // `follow` does that.
    Handle(CameraPreviewBox& box, BoxHandle which) : QWidget(&box), box_(box), which_(which) {
        const bool horizontal = which == BoxHandle::left || which == BoxHandle::right;
        setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        setObjectName(horizontal ? (which == BoxHandle::left ? "leftHandle" : "rightHandle")
                                 : (which == BoxHandle::top ? "topHandle" : "bottomHandle"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // An ignored press goes on to the parent box. A left press stays accepted, so the box does
        // not start a move of its own under a resize.
        if (event->button() != Qt::LeftButton) return event->ignore();
        anchor_ = local(event);
        dragging_ = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!anchor_) return;
        // Measured against the handle's present place, so what a step has already moved the handle
        // by is not counted again in the next one.
        const QPointF t = local(event) - *anchor_;
        // The distance matters only for starting the drag; later steps go through however short,
        // and the resize rule decides whether they change anything.
        if (!dragging_ && QLineF(QPointF(), t).length() < 1) return;
        dragging_ = true;
        box_.resizeBy(which_, t);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        anchor_.reset();
        // Only a drag that started has set `resizing`, so a plain press and release on a handle
        // leaves it alone. This must run before the flag is cleared.
        if (dragging_) box_.endResize();
        dragging_ = false;
    }

private:
    // The pointer in the handle's own coordinates as the box is now.
    QPointF local(const QMouseEvent* event) const {
        // Uses the rectangle computed from the model rather than the widget's geometry, which is
        // rounded to whole pixels and would add that rounding to the drag.
        return box_.inCanvas(event) - box_.handleRect(which_).topLeft();
    }

    CameraPreviewBox& box_;
    BoxHandle which_;
    std::optional<QPointF> anchor_;
    bool dragging_ = false;
};

// The canvas is held by reference and must outlive this widget. Changes of the box, the selection
// and the camera picture arrive as signals; the two calls at the end take over the state that
// holds already.
CameraPreviewBox::CameraPreviewBox(PreviewCanvas& canvas, QWidget* parent) : QWidget(parent), canvas_(canvas) {
    setObjectName(QStringLiteral("cameraPreviewBox"));
    setAccessibleName(HomeView::label());
    HomeView& home = canvas_.home();
    const HomeViewModel& vm = *home.homeVM();
    connect(&vm, &HomeViewModel::cameraBoxWidthChanged, this, &CameraPreviewBox::follow);
    connect(&vm, &HomeViewModel::cameraBoxHeightChanged, this, &CameraPreviewBox::follow);
    connect(&vm, &HomeViewModel::cameraOffsetChanged, this, &CameraPreviewBox::follow);
    connect(&home, &HomeView::selectChanged, this, &CameraPreviewBox::selectionChanged);
    connect(&vm, &HomeViewModel::cameraFrameChanged, this, &CameraPreviewBox::followCamera);
    selectionChanged();
    // `hasCamera_` starts out true, so without a picture this first call counts as a change and
    // switches the input off.
    followCamera();
}

// The enumerator's value is the index, so the order of BoxHandle and the array's size of 4 must
// stay in step.
QWidget* CameraPreviewBox::handle(BoxHandle which) const { return handles_[std::size_t(which)]; }

BoxGeometry CameraPreviewBox::boxGeometry() const {
    const auto& vm = *canvas_.home().homeVM();
    return {vm.cameraBoxWidth(), vm.cameraBoxHeight(), vm.cameraOffset(), vm.visioWidth(), vm.visioHeight(),
            HomeView::kMinWidth, HomeView::kMinHeight};
}

QRectF CameraPreviewBox::handleRect(BoxHandle which) const {
    const QRectF box = canvas_.cameraBoxRect();
    // Left and right span the whole height; top and bottom lie between them.
    switch (which) {
    case BoxHandle::left: return {box.left(), box.top(), kHandle, box.height()};
    case BoxHandle::right: return {box.right() - kHandle, box.top(), kHandle, box.height()};
    case BoxHandle::top: return {box.left() + kHandle, box.top(), box.width() - 2 * kHandle, kHandle};
    case BoxHandle::bottom:
        return {box.left() + kHandle, box.bottom() - kHandle, box.width() - 2 * kHandle, kHandle};
    }
    return {};
}

void CameraPreviewBox::follow() {
    const QRectF box = canvas_.cameraBoxRect();
    // Set before the handles, since their places below are taken relative to this widget's new
    // `pos()`.
    setGeometry(box.toAlignedRect());
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        if (!handles_[i]) continue;
        // Canvas coordinates become the box's own, then widen to whole pixels: with the box at x =
        // 100.5 the widget starts at 100, and the left handle's 0.5 to 4.5 becomes 0 to 5.
        handles_[i]->setGeometry(handleRect(BoxHandle(i)).translated(-QPointF(pos())).toAlignedRect());
    }
}

void CameraPreviewBox::selectionChanged() {
    const bool selected = canvas_.home().select();
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        if (selected && !handles_[i]) {
            handles_[i] = new Handle(*this, BoxHandle(i));
            // A child added to a parent that is already visible stays hidden until it is shown.
            handles_[i]->show();
        } else if (!selected && handles_[i]) {
            // A handle's drag in flight ends with it.
            handles_[i]->hide();
            // Deleted only once control is back in the event loop, so a handle whose own event
            // handler led here is not destroyed while it runs. The pointer is cleared at once, so
            // `handle` answers null and a new selection makes a new handle.
            handles_[i]->deleteLater();
            handles_[i] = nullptr;
        }
    }
    // The removed handle gets no release any more, so the flag is cleared here; left set, it would
    // make `moveBy` ignore every drag.
    if (!selected && canvas_.home().resizing()) canvas_.home().setResizing(false);
    // Gives handles just made their places.
    follow();
}

void CameraPreviewBox::followCamera() {
    // Every picture announces itself: only a change between some and none acts.
    const bool camera = canvas_.home().homeVM()->cameraFrame() != nullptr;
    if (camera == hasCamera_) return;
    hasCamera_ = camera;
    setAttribute(Qt::WA_TransparentForMouseEvents, !camera);
    if (camera) return;
    // Drops a press in progress, so its later moves and its release neither drag nor select.
    anchor_.reset();
    dragging_ = false;
    HomeView& home = canvas_.home();
    // The selectChanged signal brings `selectionChanged`, which takes the handles away.
    if (home.select()) home.setSelect(false);
    if (home.cameraHover()) home.setCameraHover(false);
    if (home.resizing()) home.setResizing(false);
}

QPointF CameraPreviewBox::inCanvas(const QMouseEvent* event) const {
    // Goes through global coordinates because the event may belong to the box or to one of its
    // handles, whose local origins differ and move during a drag.
    return canvas_.mapFromGlobal(event->globalPosition());
}

void CameraPreviewBox::apply(const BoxWrites& writes) {
    HomeViewModel& vm = *canvas_.home().homeVM();
    // The values were all worked out beforehand from one snapshot, so `follow` running between
    // writes, through the model's signals, does not alter the ones still to come.
    for (const BoxWrite& w : writes) {
        switch (w.field) {
        case BoxWrite::Field::width: vm.setCameraBoxWidth(w.value); break;
        case BoxWrite::Field::height: vm.setCameraBoxHeight(w.value); break;
        case BoxWrite::Field::offset: vm.setCameraOffset(w.offset); break;
        }
    }
}

void CameraPreviewBox::moveBy(QPointF translation) {
    if (canvas_.home().resizing()) return;
    apply(moveCameraBox(boxGeometry(), translation.x(), translation.y()));
}

void CameraPreviewBox::resizeBy(BoxHandle which, QPointF translation) {
    canvas_.home().setResizing(true);
    apply(resizeCameraBox(boxGeometry(), which, translation.x(), translation.y()));
}

void CameraPreviewBox::endResize() { canvas_.home().setResizing(false); }

void CameraPreviewBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Where in the box it was grabbed; a drag keeps this point under the pointer. With the box's
    // left at 100 and a press at 130 the anchor is 30, and a pointer at 135 then asks for a move
    // of 5.
    anchor_ = inCanvas(event) - canvas_.cameraBoxRect().topLeft();
    dragging_ = false;
    event->accept();
}

void CameraPreviewBox::mouseMoveEvent(QMouseEvent* event) {
    if (!anchor_) return;
    // The translation in the box's coordinates as they are now.
    const QPointF t = inCanvas(event) - canvas_.cameraBoxRect().topLeft() - *anchor_;
    if (!dragging_ && QLineF(QPointF(), t).length() < 1) return;
    dragging_ = true;
    // After a refused move the anchor stays, so the translation keeps counting and the box follows
    // again once the pointer is at a place that fits.
    moveBy(t);
}

void CameraPreviewBox::mouseReleaseEvent(QMouseEvent* event) {
    // Read before the two resets below, which wipe what it depends on. A release of any button
    // ends the drag, but only the left one can count as a click.
    const bool click = anchor_ && !dragging_ && event->button() == Qt::LeftButton;
    anchor_.reset();
    dragging_ = false;
    event->accept();
    if (!click) return;
    HomeView& home = canvas_.home();
    home.setSelect(!home.select());
    // The pointer is still over the box and no enter event follows a click, so the hover is
    // cleared by hand.
    if (home.select()) home.setCameraHover(false);
}

void CameraPreviewBox::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hover(true);
}

void CameraPreviewBox::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hover(false);
}

void CameraPreviewBox::hover(bool over) {
    HomeView& home = canvas_.home();
    // While the box is selected, entering and leaving both write false.
    home.setCameraHover(home.select() ? false : over);
}

}  // namespace velorin::ui
