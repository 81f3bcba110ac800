// SPDX-License-Identifier: GPL-3.0-or-later
// The camera preview box driven with the mouse: drags move the controller's
// box, clicks select it and show the handles, handle drags resize it while
// `resizing` holds moves off, hover shows the border only while unselected,
// and the overlay draws the border, the bars and the shrunk picture. With
// no camera picture the box takes no input.
#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "tests/ui/home/HomeViewFixture.h"
#include "ui/base/QD_Color.h"
#include "ui/home/CameraPreviewBox.h"
#include "ui/home/CanvasOverlay.h"

namespace velorin::testing {
namespace {

using ui::BoxHandle;
using ui::QD_Color;

class CameraPreviewBoxTest : public HomeViewFixture {
protected:
    void SetUp() override {
        HomeViewFixture::SetUp();
        showAndStart();
        model->setCameraBoxWidth(400);
        model->setCameraBoxHeight(232.5);
        model->setCameraOffset({0, 0});
        QApplication::processEvents();
        // A camera is composed: the box takes input.
        model->setCameraFrame(solid({320, 180}, Qt::red));
    }
    ui::CameraPreviewBox* box() const { return canvas()->cameraBox(); }
    // Mouse events at a point of the canvas, sent to `w` as the window
    // system would (the position in w's coordinates as w lies now).
    void press(QWidget* w, QPointF at) { mousePress(w, w->mapFrom(canvas(), at)); }
    void move(QWidget* w, QPointF at) { mouseMove(w, w->mapFrom(canvas(), at)); }
    void release(QWidget* w, QPointF at) { mouseRelease(w, w->mapFrom(canvas(), at)); }
    QPointF centre() const { return canvas()->cameraBoxRect().center(); }
};

TEST_F(CameraPreviewBoxTest, TheInputLiesOverTheBoxAndDragsMoveTheControllersBox) {
    EXPECT_EQ(box()->geometry(), canvas()->cameraBoxRect().toAlignedRect());
    const QPointF start = centre();
    press(box(), start);
    // In steps: each measured from where the box is now.
    for (int step = 1; step <= 10; ++step) move(box(), start + QPointF(5 * step, 2 * step));
    release(box(), start + QPointF(50, 20));
    EXPECT_DOUBLE_EQ(model->cameraOffset().width, 50);
    EXPECT_DOUBLE_EQ(model->cameraOffset().height, 20);
    EXPECT_EQ(box()->geometry(), canvas()->cameraBoxRect().toAlignedRect()) << "the input follows the box";
    EXPECT_FALSE(home->select()) << "a drag is no click";

    // A move that would leave the canvas is dropped; the drag goes on.
    const QPointF again = centre();
    press(box(), again);
    move(box(), again + QPointF(1000, 0));
    EXPECT_DOUBLE_EQ(model->cameraOffset().width, 50);
    move(box(), again + QPointF(-10, 0));
    EXPECT_DOUBLE_EQ(model->cameraOffset().width, 40);
    release(box(), again + QPointF(-10, 0));
}

TEST_F(CameraPreviewBoxTest, ClicksSelectAndHandlesExistOnlyWhileSelected) {
    for (auto which : {BoxHandle::left, BoxHandle::right, BoxHandle::top, BoxHandle::bottom})
        EXPECT_EQ(box()->handle(which), nullptr);
    // Hover while unselected shows the border.
    mouseEnter(box(), {10, 10});
    EXPECT_TRUE(home->cameraHover());
    QImage shot = grabImage(canvas());
    const QRectF r = canvas()->cameraBoxRect();
    EXPECT_TRUE(near(pixel(shot, QPoint(int(r.left() + 1), int(r.center().y()))), QD_Color::qd_brand(), 8));

    // A click selects (and clears the hover); it does not reach the canvas.
    QTest::mouseClick(box(), Qt::LeftButton, {}, box()->rect().center());
    EXPECT_TRUE(home->select());
    EXPECT_FALSE(home->cameraHover());
    mouseEnter(box(), {10, 10});
    EXPECT_FALSE(home->cameraHover()) << "hovering a selected box shows no border";
    for (auto which : {BoxHandle::left, BoxHandle::right, BoxHandle::top, BoxHandle::bottom}) {
        QWidget* h = box()->handle(which);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(h->isVisible());
        const bool horizontal = which == BoxHandle::left || which == BoxHandle::right;
        EXPECT_EQ(h->cursor().shape(), horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        const QRectF exact = box()->handleRect(which);
        EXPECT_DOUBLE_EQ(horizontal ? exact.width() : exact.height(), 4);
        // The widget covers the exact strip, widened to whole pixels.
        EXPECT_TRUE(QRectF(h->geometry().translated(box()->pos())).contains(exact.adjusted(0.01, 0.01, -0.01, -0.01)));
    }
    // The overlay draws the bars and the picture inside them.
    EXPECT_EQ(canvas()->overlay()->cameraPictureRect(), r.adjusted(4, 4, -4, -4));
    shot = grabImage(canvas());
    EXPECT_TRUE(near(pixel(shot, QPoint(int(r.left() + 2), int(r.center().y()))), QD_Color::qd_brand()));
    EXPECT_TRUE(near(pixel(shot, QPoint(int(r.center().x()), int(r.bottom() - 2))), QD_Color::qd_brand()));

    // Clicking again deselects; the handles go.
    QTest::mouseClick(box(), Qt::LeftButton, {}, box()->rect().center());
    EXPECT_FALSE(home->select());
    QApplication::processEvents();
    for (auto which : {BoxHandle::left, BoxHandle::right, BoxHandle::top, BoxHandle::bottom})
        EXPECT_EQ(box()->handle(which), nullptr);

    // A click on the canvas outside the box deselects.
    home->setSelect(true);
    QTest::mouseClick(canvas(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(home->select());
}

// With no camera picture the box neither lights up, nor selects, nor moves:
// the pointer and the click reach the canvas. A box selected and hovered
// when the picture goes is neither any more, and a picture that comes back
// makes it take input again.
TEST_F(CameraPreviewBoxTest, WithNoCameraTheBoxTakesNoInput) {
    home->setSelect(true);
    ASSERT_NE(box()->handle(BoxHandle::right), nullptr);
    model->setCameraFrame(nullptr);
    EXPECT_FALSE(home->select());
    EXPECT_FALSE(home->cameraHover());
    QApplication::processEvents();
    EXPECT_EQ(box()->handle(BoxHandle::right), nullptr);

    // Delivered as the window system does, to whatever lies under the pointer.
    const Size offset = model->cameraOffset();
    QWindow* window = home->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint inside = canvas()->mapTo(home->window(), canvas()->cameraBoxRect().center().toPoint());
    QTest::mouseMove(window, inside);
    EXPECT_FALSE(home->cameraHover());
    QTest::mouseClick(window, Qt::LeftButton, {}, inside);
    EXPECT_FALSE(home->select());
    QTest::mousePress(window, Qt::LeftButton, {}, inside);
    QTest::mouseMove(window, inside + QPoint(40, 20));
    QTest::mouseRelease(window, Qt::LeftButton, {}, inside + QPoint(40, 20));
    EXPECT_EQ(model->cameraOffset(), offset) << "the box moved";
    const QImage shot = grabImage(canvas());
    const QRectF r = canvas()->cameraBoxRect();
    EXPECT_FALSE(near(pixel(shot, QPoint(int(r.left() + 1), int(r.center().y()))), QD_Color::qd_brand(), 30))
        << "an empty frame lights up";

    // A picture again: the box takes its input.
    model->setCameraFrame(solid({320, 180}, Qt::red));
    QTest::mouseClick(window, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(home->select());
}

TEST_F(CameraPreviewBoxTest, HandleDragsResizeAndHoldMovesOffUntilRelease) {
    home->setSelect(true);
    QWidget* right = box()->handle(BoxHandle::right);
    ASSERT_NE(right, nullptr);
    const auto before = box()->boxGeometry();
    const QPointF grip = box()->handleRect(BoxHandle::right).center();
    press(right, grip);
    move(right, grip + QPointF(-100, 0));
    EXPECT_TRUE(home->resizing());
    const double w = before.width - 100;
    EXPECT_DOUBLE_EQ(model->cameraBoxWidth(), w);
    EXPECT_DOUBLE_EQ(model->cameraBoxHeight(), before.height * w / before.width);
    // Pushed into the top-left corner.
    EXPECT_DOUBLE_EQ(model->cameraOffset().width, -(before.visioWidth - w) / 2);
    EXPECT_DOUBLE_EQ(model->cameraOffset().height, -(before.visioHeight - model->cameraBoxHeight()) / 2);
    // While resizing, the move rule does nothing.
    const Size offset = model->cameraOffset();
    box()->moveBy({20, 20});
    EXPECT_EQ(model->cameraOffset(), offset);
    release(right, grip + QPointF(-100, 0));
    EXPECT_FALSE(home->resizing());
    box()->moveBy({20, 20});
    EXPECT_EQ(model->cameraOffset(), (Size{offset.width + 20, offset.height + 20}));

    // The left handle dragged far to the right stops at the smallest width.
    QWidget* left = box()->handle(BoxHandle::left);
    const QPointF leftGrip = box()->handleRect(BoxHandle::left).center();
    const double ratio = model->cameraBoxHeight() / model->cameraBoxWidth();
    press(left, leftGrip);
    move(left, leftGrip + QPointF(2000, 0));
    release(left, leftGrip + QPointF(2000, 0));
    EXPECT_DOUBLE_EQ(model->cameraBoxWidth(), 160);
    EXPECT_NEAR(model->cameraBoxHeight(), 160 * ratio, 1e-9);
    EXPECT_DOUBLE_EQ(model->cameraOffset().width, (model->visioWidth() - 160) / 2) << "the top-right corner";
    EXPECT_EQ(box()->geometry(), canvas()->cameraBoxRect().toAlignedRect());
}

}  // namespace
}  // namespace velorin::testing
