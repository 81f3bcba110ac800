// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/DragCamView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>

#include <utility>

#include "ui/base/Resources.h"
#include "ui/home/ToolButtons.h"
#include "ui/widgets/PictureDraw.h"
#include "ui/widgets/QDButton.h"
#include "ui/widgets/QtImage.h"

namespace velorin::ui {
namespace {

// Paints the floating camera window's pictures and turns its pointer and window events into moves,
// closes and calls to the model. The model's signals only mark the camera picture stale or ask for
// a repaint; paintEvent then fetches the pictures and draws them into pictureBox, which also
// places the close button. The pointer handlers share dragging_ and pressOnClose_, and event()
// clears both when the pointer or the window is lost. Showing the view calls the model's present,
// hiding it calls dismiss, and an event filter on the window reports its closing.
constexpr int kCloseInset = 8;

}  // namespace

DragCamView::DragCamView(std::shared_ptr<DragCameraViewModel> model, QString label, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("dragCamView"));
    setAccessibleName(label.isEmpty() ? Resources::text("Drag Camera feed") : label);
    setAttribute(Qt::WA_TranslucentBackground);
    // Moves without a button come too: one ends a move whose release went
    // elsewhere.
    setMouseTracking(true);
    resize(kInitialSize);
    // The window is looked up at the click, not here, because the view may be put into another
    // window after it is made.
    close_ = new QDButton(
        [this] {
            if (QWidget* w = window()) w->close();
        },
        [](QPainter& p, const QRect& r, bool, bool) { drawCentred(p, r, Resources::asset("ic_close")); }, this);
    close_->setObjectName(QStringLiteral("dragCamClose"));
    // The button is at least 16 points each way, so a small picture still leaves room to click: 10
    // x 20 would become 16 x 20.
    const QSize closeSize = Resources::asset("ic_close").deviceIndependentSize().toSize().expandedTo(QSize(16, 16));
    close_->resize(closeSize);
    close_->hide();
    model_->setCloseButton(close_);
    // The frame is fetched in paintEvent, so several frames that arrive before one paint cost a
    // single fetch.
    connect(model_.get(), &DragCameraViewModel::cameraFrameChanged, this, [this] {
        cameraStale_ = true;
        update();
    });
    // No stale flag is needed here, as paintEvent compares the background reference itself.
    connect(model_.get(), &DragCameraViewModel::backgroundFrameChanged, this, qOverload<>(&QWidget::update));
    connect(model_.get(), &DragCameraViewModel::frameSizeChanged, this, [this] {
        placeCloseButton();
        update();
    });
    placeCloseButton();
}

void DragCamView::placeCloseButton() {
    // With a 16:9 frame in a 320 x 320 view, the box is 320 x 180 at y = 70, so the button goes to
    // (8, 78).
    close_->move(pictureBox().topLeft().toPoint() + QPoint(kCloseInset, kCloseInset));
}

void DragCamView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCloseButton();
}

QRectF DragCamView::pictureBox() const {
    const Size frame = model_->frameSize();
    return frameBox(QSizeF(frame.width, frame.height), size());
}

DragCamView::~DragCamView() = default;

void DragCamView::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter p(this);
    const QRectF frame = pictureBox();
    if (const auto& background = model_->backgroundFrame()) {
        const qreal ratio = devicePixelRatioF();
        const QSize box = frame.size().toSize();
        // QImage::size counts device pixels, so the box is multiplied by the ratio: 320 x 180 at
        // ratio 2 needs 640 x 360. A move to a screen with another ratio therefore scales the
        // picture again.
        if (background_.isNull() || backgroundFrom_ != background || background_.size() != box * ratio) {
            renderPictureInto(background_, qtImage(background), box, ratio,
                              {PictureFit::fill, PictureAlign::top, false, kRadius});
            backgroundFrom_ = background;
        }
        p.drawImage(frame.topLeft(), background_);
    } else {
        // Dropping both releases the scaled copy and the reference to its source picture.
        background_ = {};
        backgroundFrom_.reset();
    }
    if (cameraStale_) {
        camera_ = qtImage(model_->cameraFrame());
        cameraStale_ = false;
    }
    if (!camera_.isNull())
        drawPicture(p, camera_, frame, {PictureFit::fillWhenWide, PictureAlign::top, true, kRadius});
}

bool DragCamView::event(QEvent* event) {
    switch (event->type()) {
    // The pointer went elsewhere (another grab, the window's end): the move
    // ends, and a release that comes later moves nothing.
    case QEvent::UngrabMouse:
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        dragging_ = false;
        pressOnClose_ = false;
        break;
    default:
        break;
    }
    // The base call must still run for the cases above too: it dispatches to the handlers in this
    // class, such as hideEvent.
    return QWidget::event(event);
}

void DragCamView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // The close button shows a moment after the pointer came in: a click
    // that is quicker still closes the window.
    if (close_->isHidden() && close_->geometry().contains(event->position().toPoint())) {
        pressOnClose_ = true;
        return;
    }
    // A press anywhere else moves the window. Where the window manager can
    // place windows (X11) the view moves it itself, so the move is over when
    // the button is up, whatever the window manager makes of a quick click.
    QWindow* handle = window()->windowHandle();
    // A Wayland client cannot place its own windows, so the compositor carries out the move.
    // dragging_ stays false there and mouseMoveEvent does nothing.
    if (handle && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        handle->startSystemMove();
        return;
    }
    dragging_ = true;
    // A press at (500, 300) with the window at (400, 250) keeps (100, 50); a pointer then at (520,
    // 310) puts the window at (420, 260).
    grabbedAt_ = event->globalPosition().toPoint() - window()->pos();
}

void DragCamView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!dragging_) return;
    if (!(event->buttons() & Qt::LeftButton)) {
        dragging_ = false;
        return;
    }
    window()->move(event->globalPosition().toPoint() - grabbedAt_);
}

void DragCamView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    dragging_ = false;
    // The exchange stands first so that the flag is cleared even when the release lies outside the
    // button.
    if (std::exchange(pressOnClose_, false) && close_->geometry().contains(event->position().toPoint()))
        window()->close();
}

void DragCamView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    model_->setCloseButtonHidden(false);
}

void DragCamView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    model_->setCloseButtonHidden(true);
}

void DragCamView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored; the model is already registered then. hideEvent has the same test, so present and
    // dismiss stay in step.
    if (event->spontaneous()) return;
    // The view may have been moved to another window since it was last shown, so the filter moves
    // with it and is not installed twice on the same one.
    if (QWidget* w = window(); w && w != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = w;
        w->installEventFilter(this);
    }
    model_->present();
}

void DragCamView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) model_->dismiss();
}

bool DragCamView::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the close before the window does, and the base result lets the event go on
    // to it.
    if (watched == watchedWindow_ && event->type() == QEvent::Close) model_->windowWillClose();
    return QWidget::eventFilter(watched, event);
}

}  // namespace velorin::ui
