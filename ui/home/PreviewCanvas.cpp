// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/PreviewCanvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>

#include "ui/base/QD_Color.h"
#include "ui/home/CameraPreviewBox.h"
#include "ui/home/CanvasOverlay.h"
#include "ui/home/HomeSlots.h"
#include "ui/home/HomeView.h"
#include "ui/home/TipColumn.h"
#include "ui/home/VideoLayer.h"
#include "ui/widgets/PictureDraw.h"
#include "ui/widgets/QtImage.h"

namespace velorin::ui {

// Draws the preview's still background and arranges the widgets that lie over it. Signals from the
// backgrounds and scenes models choose the video layer, the web layer or the painted picture, and
// show or hide the source pickers. placeChildren() derives pictureBox_ from the controller's frame
// size, and painting, the layers' geometry, cameraBoxRect() and reportSize() all work from it. So
// on a resize or a new frame shape placeChildren() has to run before reportSize(), which hands the
// box to the controller.
PreviewCanvas::PreviewCanvas(HomeView& home, QWidget* parent) : QWidget(parent), home_(home) {
    setObjectName(QStringLiteral("previewCanvas"));
    // The canvas paints every pixel (its corners in the column's colour), so
    // a camera frame repaints the canvas and the overlay only.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    const BackgroundsModel& backgrounds = home_.homeVM()->backgroundsModel();
    const ScenesModel& scenes = home_.homeVM()->scenesModel();

    videoLayer_ = new VideoLayer(home_.homeVM()->backgroundsModel(), this);
    videoLayer_->hide();
    // Siblings made later lie above earlier ones, so this order of construction sets the stacking:
    // video, overlay, camera box, tips, then pickers.
    overlay_ = new CanvasOverlay(*this, this);
    cameraBox_ = new CameraPreviewBox(*this, this);
    tipColumn_ = new TipColumn(home_, this);
    connectView_ = slot::connectView(home_, this);
    selectLocalCamView_ = slot::selectLocalCamView(home_, this);
    selectPhoneCamView_ = slot::selectPhoneCamView(home_, this);
    for (QWidget* picker : {connectView_, selectLocalCamView_, selectPhoneCamView_}) picker->hide();

    connect(&backgrounds, &BackgroundsModel::playVideoChanged, this, &PreviewCanvas::refreshBackground);
    connect(&backgrounds, &BackgroundsModel::playWebbrowserChanged, this, &PreviewCanvas::refreshBackground);
    connect(&backgrounds, &BackgroundsModel::backgroundFrameChanged, this, &PreviewCanvas::backgroundPictureChanged);
    connect(&scenes, &ScenesModel::showAddCameraChanged, this, &PreviewCanvas::showPickers);
    connect(&scenes, &ScenesModel::showSelectLocalCameraChanged, this, &PreviewCanvas::showPickers);
    connect(&scenes, &ScenesModel::showSelectPhoneCameraChanged, this, &PreviewCanvas::showPickers);
    // A frame of another shape gives the picture box another shape.
    connect(home_.homeVM().get(), &HomeViewModel::frameSizeChanged, this, [this] {
        placeChildren();
        reportSize();
        update();
    });
    // The signals bring only later changes, so the models' present state is read once here, after
    // the children these calls use exist.
    refreshBackground();
    showPickers();
}

PreviewCanvas::~PreviewCanvas() = default;

// Centres first, then shifts: with a picture box at x 100 and 800 wide, a camera box 200 wide and
// an offset of 50, x is 100 + 300 + 50 = 450.
QRectF PreviewCanvas::cameraBoxRect() const {
    const auto& vm = *home_.homeVM();
    const double w = vm.cameraBoxWidth();
    const double h = vm.cameraBoxHeight();
    const QRectF box = pictureBox_;
    return {box.x() + (box.width() - w) / 2 + vm.cameraOffset().width,
            box.y() + (box.height() - h) / 2 + vm.cameraOffset().height, w, h};
}

void PreviewCanvas::refreshBackground() {
    const BackgroundsModel& backgrounds = home_.homeVM()->backgroundsModel();
    const bool video = backgrounds.playVideo();
    // Video wins when both flags hold, so a web layer left from before is removed below.
    const bool web = !video && backgrounds.playWebbrowser();
    videoLayer_->setVisible(video);
    if (video) videoLayer_->lower();

    const QString url = web ? QString::fromStdString(backgrounds.webUrl()) : QString();
    // A layer is kept only while the web page is wanted at the same address, so repeated signals
    // do not build it again.
    if (webLayer_ && (!web || url != webUrl_)) {
        webLayer_->hide();
        webLayer_->deleteLater();
        // deleteLater() destroys the widget only later, so the pointer is cleared now; otherwise
        // the test below would still find a layer and make no new one.
        webLayer_.clear();
    }
    if (web && !webLayer_) {
        webUrl_ = url;
        webLayer_ = slot::webLayer(home_, url, this);
        webLayer_->setGeometry(pictureBox_.toRect());
        // A new child starts on top of its siblings; lowering it puts it under the overlay, the
        // camera box and the pickers.
        webLayer_->lower();
        webLayer_->show();
    }
    update();
}

void PreviewCanvas::backgroundPictureChanged() {
    // The scaled image is redrawn in place at the next paint; without a
    // picture its memory goes.
    const BackgroundsModel& backgrounds = home_.homeVM()->backgroundsModel();
    if (!backgrounds.backgroundFrame()) scaledBackground_ = {};
    // An empty reference never equals the frame that paintEvent() compares it with, so the next
    // paint scales again. The old image is kept until then, to be rendered into.
    scaledFrom_.reset();
    // Under a video or a web page the picture does not show.
    if (!backgrounds.playVideo() && !backgrounds.playWebbrowser()) update();
}

void PreviewCanvas::showPickers() {
    const ScenesModel& scenes = home_.homeVM()->scenesModel();
    connectView_->setVisible(scenes.showAddCamera());
    selectLocalCamView_->setVisible(scenes.showSelectLocalCamera());
    selectPhoneCamView_->setVisible(scenes.showSelectPhoneCamera());
    // Later pickers lie over earlier ones.
    for (QWidget* picker : {connectView_, selectLocalCamView_, selectPhoneCamView_})
        if (picker->isVisible()) picker->raise();
}

void PreviewCanvas::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setClipRegion(event->region());
    p.fillRect(rect(), QD_Color::qd_black_1());
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath backdrop;
    backdrop.addRoundedRect(pictureBox_, kRadius, kRadius);
    p.fillPath(backdrop, QD_Color::qd_black());

    const BackgroundsModel& backgrounds = home_.homeVM()->backgroundsModel();
    // The layer above covers the picture box, so only the base colour and the backdrop are
    // painted.
    if (backgrounds.playVideo() || backgrounds.playWebbrowser()) return;
    const imaging::ImageRef& frame = backgrounds.backgroundFrame();
    if (!frame) return;
    const qreal ratio = devicePixelRatioF();
    const QSize box = pictureBox_.size().toSize();
    // The cache is held in device pixels: an 800 x 450 box at ratio 2 needs 1600 x 900. A move to
    // a screen of another ratio therefore scales again, while repaints with nothing changed reuse
    // the image.
    if (scaledBackground_.isNull() || scaledFrom_ != frame || scaledBackground_.size() != box * ratio) {
        renderPictureInto(scaledBackground_, qtImage(frame), box, ratio,
                          {PictureFit::fill, PictureAlign::top, false, kRadius});
        scaledFrom_ = frame;
    }
    p.drawImage(pictureBox_.topLeft(), scaledBackground_);
}

void PreviewCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
    reportSize();
}

void PreviewCanvas::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as when a minimised window is
    // restored, and are not reported.
    if (!event->spontaneous()) reportSize();
}

void PreviewCanvas::reportSize() {
    // A canvas with no area is not reported, so the controller does not lay out in an empty
    // preview.
    if (width() > 0 && height() > 0) home_.homeVM()->resizePreview(pictureBox_.width(), pictureBox_.height());
}

void PreviewCanvas::placeChildren() {
    const Size frame = home_.homeVM()->frameSize();
    // Comes first, because the geometry set below and cameraBoxRect() read pictureBox_.
    pictureBox_ = frameBox(QSizeF(frame.width, frame.height), size());
    videoLayer_->setGeometry(pictureBox_.toRect());
    if (webLayer_) webLayer_->setGeometry(pictureBox_.toRect());
    overlay_->setGeometry(rect());
    cameraBox_->follow();
    tipColumn_->place();
    for (QWidget* picker : {connectView_, selectLocalCamView_, selectPhoneCamView_}) {
        // A picker never outgrows the canvas: a hint of 800 x 300 in a 600 x 400 canvas becomes
        // 600 x 300 at (0, 50).
        const QSize s = picker->sizeHint().boundedTo(size());
        picker->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
    }
}

void PreviewCanvas::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Qt sends the canvas no leave event when the pointer moves on to one of its children, so the
    // flag stays true over the chips and pickers.
    home_.homeVM()->setShowTipItems(true);
}

void PreviewCanvas::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    home_.homeVM()->setShowTipItems(false);
}

void PreviewCanvas::mousePressEvent(QMouseEvent* event) {
    // Pressing another button clears the flag, so a later left release does not count as a click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void PreviewCanvas::mouseReleaseEvent(QMouseEvent* event) {
    // A click on the canvas that no child took deselects the camera box.
    if (pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        home_.setSelect(false);
    pressed_ = false;
    event->accept();
}

}  // namespace velorin::ui
