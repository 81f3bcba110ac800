// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/CanvasOverlay.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/base/QD_Color.h"
#include "ui/home/HomeView.h"
#include "ui/home/PreviewCanvas.h"
#include "ui/widgets/PictureDraw.h"
#include "ui/widgets/QtImage.h"

namespace velorin::ui {
namespace {

// The region to repaint for a rectangle that moved: both places, widened to
// whole pixels (and a pixel more for antialiased edges).
QRect dirty(const QRectF& a, const QRectF& b) {
    // The hover border's stroke reaches half its width outside the box.
    return a.united(b).toAlignedRect().adjusted(-3, -3, 3, 3);
}

}  // namespace

// The model's signals only ask for repaints of the places concerned; `paintEvent` reads the
// current state when it runs. The canvas is held by reference and must outlive the overlay.
CanvasOverlay::CanvasOverlay(PreviewCanvas& canvas, QWidget* parent) : QWidget(parent), canvas_(canvas) {
    setObjectName(QStringLiteral("canvasOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt does not fill the background first, so what lies below shows wherever nothing is painted.
    setAttribute(Qt::WA_NoSystemBackground);
    HomeView& home = canvas_.home();
    const HomeViewModel& vm = *home.homeVM();
    connect(&vm, &HomeViewModel::cameraFrameChanged, this, &CanvasOverlay::cameraFrameChanged);
    connect(&vm, &HomeViewModel::cameraBoxWidthChanged, this, &CanvasOverlay::boxChanged);
    connect(&vm, &HomeViewModel::cameraBoxHeightChanged, this, &CanvasOverlay::boxChanged);
    connect(&vm, &HomeViewModel::cameraOffsetChanged, this, &CanvasOverlay::boxChanged);
    connect(&home, &HomeView::selectChanged, this, &CanvasOverlay::boxChanged);
    connect(&home, &HomeView::cameraHoverChanged, this, &CanvasOverlay::boxChanged);
    connect(&vm, &HomeViewModel::brandFrameChanged, this, &CanvasOverlay::brandChanged);
    connect(&vm, &HomeViewModel::leavingFrameChanged, this, &CanvasOverlay::leavingChanged);
    connect(&vm.brandModel(), &BrandModel::brandDataConfigChanged, this, &CanvasOverlay::followBrandConfig);
    const SnapshotRecordModel& records = vm.snapshotRecordModel();
    connect(&records, &SnapshotRecordModel::showDelayChanged, this, qOverload<>(&QWidget::update));
    connect(&records, &SnapshotRecordModel::delayChanged, this, [this, &records] {
        // A change of the count matters only while it is on screen; showDelayChanged repaints when
        // it appears or goes.
        if (records.showDelay()) update();
    });
    followBrandConfig();
}

QFont CanvasOverlay::delayFont() {
    QFont font(QStringLiteral("FONT_NAME"));
    font.setPixelSize(kDelayPixels);
    font.setBold(true);
    return font;
}

// For a selected 160 x 90 box the picture gets the inner 152 x 82.
QRectF CanvasOverlay::cameraPictureRect() const {
    const QRectF box = canvas_.cameraBoxRect();
    // The selection bars take 4 points on every side.
    return canvas_.home().select() ? box.adjusted(kBar, kBar, -kBar, -kBar) : box;
}

QRectF CanvasOverlay::brandRect() const {
    const auto& vm = *canvas_.home().homeVM();
    const auto& config = vm.brandModel().brandDataConfig();
    const auto& frame = vm.brandFrame();
    // An empty rectangle stands for no brand: `paintEvent` draws nothing for it, and united with
    // the last painted place it leaves just that place to repaint.
    if (!config || !config->brandOpened() || !frame) return {};
    // The offsets are the controller's, in the picture box.
    const QPointF box = canvas_.pictureBox().topLeft();
    return {box.x() + config->offset_x(), box.y() + config->offset_y(), double(frame->width()),
            double(frame->height())};
}

void CanvasOverlay::cameraFrameChanged() {
    // The picture is only marked here and converted at the next paint, so several frames arriving
    // between two paints cost one conversion.
    cameraStale_ = true;
    update(dirty(paintedBox_, cameraPictureRect()));
}

// Covers the old place and the new one, or the old picture would stay behind. A 160 x 90 box going
// from x = 100 to 120 at y = 100 repaints 186 x 96 from (97, 97): the union of 180 x 90 and 3
// pixels on each side.
void CanvasOverlay::boxChanged() { update(dirty(paintedBox_, canvas_.cameraBoxRect())); }

void CanvasOverlay::brandChanged() {
    brandStale_ = true;
    // The old place comes from the last paint, as the model already holds the new frame and its
    // size.
    update(dirty(paintedBrandRect_, brandRect()));
}

void CanvasOverlay::leavingChanged() {
    leavingStale_ = true;
    // The leaving picture replaces everything under the count-down, so both its coming and its
    // going need the whole widget.
    update();
}

void CanvasOverlay::followBrandConfig() {
    // The connections belong to the previous config object, which may live on elsewhere; without
    // this its changes would go on causing repaints here, and repeated calls would pile up
    // connections.
    for (const auto& c : brandConnections_) disconnect(c);
    brandConnections_.clear();
    if (const auto& config = canvas_.home().homeVM()->brandModel().brandDataConfig()) {
        // The list holds pointers to members of one type, so a signal added here must have the
        // same signature as the others.
        for (auto signal : {&BrandConfig::brandOpenedChanged, &BrandConfig::offset_xChanged,
                            &BrandConfig::offset_yChanged})
            brandConnections_.push_back(connect(config.get(), signal, this, [this] {
                update(dirty(paintedBrandRect_, brandRect()));
            }));
    }
    // Also runs when there is no config any more, to clear the brand from its last place.
    update(dirty(paintedBrandRect_, brandRect()));
}

void CanvasOverlay::paintEvent(QPaintEvent* event) {
    ++paints_;
    const auto& vm = *canvas_.home().homeVM();
    QPainter p(this);
    p.setClipRegion(event->region());

    // Away: the leaving picture, in place of the camera and the brand.
    if (leavingStale_) {
        // Converted ahead of the test below, which picks the branch by this image. While it shows,
        // the camera's and the brand's stale marks stay set, so their newest pictures are taken at
        // the first paint after it.
        leaving_ = qtImage(vm.leavingFrame());
        leavingStale_ = false;
    }
    if (!leaving_.isNull()) {
        // All of it, as the camera sends it, over what lies below.
        p.fillRect(rect(), QD_Color::qd_black_1());
        const QRectF shown = pictureRect(QSizeF(leaving_.size()), QRectF(rect()), PictureFit::fit, PictureAlign::centre);
        drawPicture(p, leaving_, shown, {PictureFit::fill, PictureAlign::centre, false, PreviewCanvas::kRadius});
        // The places are kept up to date though neither picture is drawn, so a later change still
        // starts from a valid old place.
        paintedBox_ = canvas_.cameraBoxRect();
        paintedBrandRect_ = brandRect();
    } else {
        // 3. The camera picture.
        if (cameraStale_) {
            // The previous picture goes here, once the new one is taken.
            camera_ = qtImage(vm.cameraFrame());
            cameraStale_ = false;
        }
        // Before the brand, which therefore lies on top where the two overlap.
        paintBox(p);

        // 4. The brand.
        const QRectF brand = brandRect();
        // The conversion does not depend on whether this repaint touches the brand, since the mark
        // is cleared either way.
        if (brandStale_) {
            brand_ = qtImage(vm.brandFrame());
            brandStale_ = false;
        }
        // A repaint for the camera alone often misses the brand, and drawing it is then skipped.
        if (!brand.isEmpty() && !brand_.isNull() && event->rect().intersects(brand.toAlignedRect()))
            drawPicture(p, brand_, brand, {PictureFit::fill, PictureAlign::top, false, kBrandRadius});
        paintedBrandRect_ = brand;
    }

    // 5. The count-down.
    const SnapshotRecordModel& records = vm.snapshotRecordModel();
    // Painted last and outside the branches, so it lies over the leaving picture as well as over
    // the camera and the brand.
    if (records.showDelay()) {
        p.setFont(delayFont());
        p.setPen(QD_Color::qd_white());
        p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(records.delay()));
    }
}

void CanvasOverlay::paintBox(QPainter& p) {
    const QRectF box = canvas_.cameraBoxRect();
    // Recorded before the early return, so an empty box counts as painted too and leaves no
    // outdated place behind.
    paintedBox_ = box;
    if (box.isEmpty()) return;
    if (!camera_.isNull())
        drawPicture(p, camera_, cameraPictureRect(), {PictureFit::fillWhenWide, PictureAlign::top, true, kCameraRadius});
    const HomeView& home = canvas_.home();
    // The selection wins over the hover, so bars and border are never drawn together.
    if (home.select()) {
        // Bars on all four sides inside the box: left and right the whole
        // height, top and bottom between them.
        const QColor& bar = QD_Color::qd_brand();
        p.fillRect(QRectF(box.left(), box.top(), kBar, box.height()), bar);
        p.fillRect(QRectF(box.right() - kBar, box.top(), kBar, box.height()), bar);
        // Shortened by a bar's width at both ends, so no corner is filled twice.
        p.fillRect(QRectF(box.left() + kBar, box.top(), box.width() - 2 * kBar, kBar), bar);
        p.fillRect(QRectF(box.left() + kBar, box.bottom() - kBar, box.width() - 2 * kBar, kBar), bar);
    } else if (home.cameraHover()) {
        // Keeps the border's pen, brush and antialiasing from reaching the brand and the
        // count-down, which use the same painter.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // The stroke is centred on the box's edge: of its 4 points, 2 lie outside, within the 3
        // pixels that `dirty` adds. A wider pen needs a wider margin there.
        QPen pen(QD_Color::qd_brand(), kBar, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath outline;
        outline.addRoundedRect(box, kCameraRadius, kCameraRadius);
        p.drawPath(outline);
        p.restore();
    }
}

}  // namespace velorin::ui
