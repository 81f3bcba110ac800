// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/VideoLayer.h"

#include <QPaintEvent>
#include <QPainter>

#include "ui/home/PreviewCanvas.h"
#include "ui/widgets/PictureDraw.h"
#include "ui/widgets/QtImage.h"

namespace velorin::ui {

// Paints the model's current video frame over the whole widget and lets mouse events pass to what
// lies below. A frame change only marks the cached image stale and asks for a repaint; paintEvent
// then fetches the image, so several changes before one paint cost a single conversion.
VideoLayer::VideoLayer(BackgroundsModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("videoLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&model, &BackgroundsModel::videoFrameChanged, this, &VideoLayer::frameChanged);
}

QRectF VideoLayer::pictureRect() const {
    const BackgroundsModel* model = model_;
    if (!model || !model->videoFrame()) return {};
    const auto& frame = model->videoFrame();
    return ui::pictureRect(QSizeF(frame->width(), frame->height()), QRectF(rect()), PictureFit::fill,
                           PictureAlign::top)
        .intersected(QRectF(rect()));
}

void VideoLayer::frameChanged() {
    stale_ = true;
    // The area painted last is included, so it is cleared when the new frame is gone or covers
    // less. toAlignedRect rounds outwards and keeps partly covered edge pixels.
    update(painted_.united(pictureRect()).toAlignedRect());
}

void VideoLayer::paintEvent(QPaintEvent* event) {
    const BackgroundsModel* model = model_;
    if (!model) return;
    if (stale_) {
        frame_ = qtImage(model->videoFrame());
        stale_ = false;
    }
    // Recorded even without a frame, so the next update does not include an area that is no longer
    // painted.
    painted_ = pictureRect();
    if (frame_.isNull()) return;
    QPainter p(this);
    p.setClipRegion(event->region());
    // As the movie fills the frame: the overflow cut on both sides alike, or at the bottom.
    drawPicture(p, frame_, QRectF(rect()), {PictureFit::fill, PictureAlign::top, false, PreviewCanvas::kRadius});
}

}  // namespace velorin::ui
