// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/HSVBoard.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/tools/HueRangeSlider.h"
#include "ui/tools/HueRingGeometry.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

// The hue picture stretched to its box, with the ring over it.
class HSVBoard::RingPicture : public QWidget {
public:
    // The picture is a child of the board and reads the board's state, radius and centre whenever
    // it paints, so it keeps no copy that could go stale.
    explicit RingPicture(HSVBoard* board) : QWidget(board), board_(board) {
        setFixedSize(kPictureWidth, kPictureHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(rect(), Resources::asset("hsv", size()));
        const auto* state = board_->state_;
        // The ring is worked out afresh on each paint, which is why a plain update() is enough
        // after an angle changes.
        const HueRing ring =
            hueRingGeometry(state->from_angle(), state->to_angle(), board_->r_, board_->centerX_, board_->centerY_);
        // Flat caps end a stroke exactly at its last point. Round or square caps would carry the
        // wide arc below past the two hue angles.
        QPen line(QD_Color::qd_brand(), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        line.setMiterLimit(10);
        painter.setPen(line);
        painter.drawLine(ring.centre, ring.lowerEnd);
        painter.drawLine(ring.centre, ring.upperEnd);
        QPen arc = line;
        // The stroke is centred on arcRadius, which is r - 5, so a width of 8 covers r - 9 to r -
        // 1. With r = 80 that is 71 to 79, just inside the radius lines' ends at 80.
        arc.setWidthF(8);
        painter.setPen(arc);
        const QRectF circle(ring.centre.x() - ring.arcRadius, ring.centre.y() - ring.arcRadius, 2 * ring.arcRadius,
                            2 * ring.arcRadius);
        QPainterPath path;
        // The path has to start on the circle, because arcTo first joins the current point to the
        // arc's start and would draw a stray line from the origin.
        path.arcMoveTo(circle, ring.startDegrees);
        path.arcTo(circle, ring.startDegrees, ring.sweepDegrees);
        painter.drawPath(path);
    }

private:
    HSVBoard* board_;
};

// The board borrows `state` and never deletes it. Painting and the slider's binding both
// dereference it, so it must be non-null and outlive the board.
HSVBoard::HSVBoard(HueRangeState* state, double r, double centerX, double centerY, RangeChanged rangeChanged,
                   QWidget* parent)
    : QWidget(parent),
      state_(state),
      r_(r),
      centerX_(centerX),
      centerY_(centerY),
      rangeChanged_(std::move(rangeChanged)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignHCenter);
    auto* title =
        textLabel(Resources::text("chromakey_color"), ui::font(TextStyle::body), QD_Color::qd_white_1(), this);
    column->addSpacing(4);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    picture_ = new RingPicture(this);
    column->addWidget(picture_, 0, Qt::AlignHCenter);
    // The slider reads and writes the range straight through the state, so the board holds no
    // second copy. The bool of the editing report is ignored: a step's start and the drag's end
    // run the same update.
    slider_ = makeHueRangeSlider(
        Binding<ClosedRange<double>>{[this] {
                                         return ClosedRange<double>{state_->range().lower, state_->range().upper};
                                     },
                                     [this](const ClosedRange<double>& range) {
                                         state_->setRange({range.lower, range.upper});
                                     }},
        [this](bool) { rangeDidChange(); }, this);
    slider_->setFixedWidth(kPictureWidth);
    column->addWidget(slider_, 0, Qt::AlignHCenter);
    // The slider follows the range and the picture follows the angles, so a range written to the
    // state moves the thumbs while the ring waits for rangeDidChange.
    connect(state_, &HueRangeState::rangeChanged, slider_, qOverload<>(&QWidget::update));
    connect(state_, &HueRangeState::from_angleChanged, picture_, qOverload<>(&QWidget::update));
    connect(state_, &HueRangeState::to_angleChanged, picture_, qOverload<>(&QWidget::update));
}

void HSVBoard::rangeDidChange() {
    // The range is copied first, so the angles and the callback use the same two numbers whatever
    // the angle signals set off. A range of 0.25 to 0.5 stores angles of about 1.5708 and 3.1416,
    // then reports 0.25 and 0.5.
    const HueRange range = state_->range();
    state_->setFrom_angle(hueAngle(range.lower));
    state_->setTo_angle(hueAngle(range.upper));
    if (rangeChanged_) rangeChanged_(range.lower, range.upper);
}

}  // namespace velorin::ui
