// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/TipChip.h"

#include <QPainter>
#include <QPainterPath>

#include <utility>

#include "ui/base/Animation.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/home/HomeSlots.h"
#include "ui/home/HomeView.h"
#include "ui/tools/GradientValueSlider.h"
#include "ui/tools/IntValueSlider.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {
namespace {

// Draws a chip that grows from a collapsed square to reveal a control while its tip item is
// hovered. Enter and leave events only set the item's hovered flag; the item's signal then runs
// hoveredChanged(), which shows or hides the control and moves progress_ towards 1 or 0.
// setProgress() turns progress into a fixed size, and the resize places the control again through
// placeControl(). Blur has a slider, quality a row of buttons, and chroma key a hue ring that
// exists only while the chip is open.
constexpr int kSliderLeading = 8;
constexpr int kSliderSpacing = 8;
constexpr int kQualitySpacing = 16;

}  // namespace

// The name picks the icon and also becomes the chip's object name, so a change here alters both.
const char* TipChip::iconName(TipType type) {
    switch (type) {
    case TipType::blur: return "ic_tool_bgblur";
    case TipType::aiQuality: return "ic_clarity";
    case TipType::chromaKey: return "ic_chromakey";
    }
    return "";
}

TipChip::TipChip(HomeView& home, const AdjustTipItemRef& item, QWidget* parent)
    : QWidget(parent), home_(home), item_(item), type_(item->type()) {
    setObjectName(QString::fromLatin1(iconName(type_)));
    setFixedSize(kCollapsed, kCollapsed);
    grow_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&grow_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setProgress(v.toDouble()); });
    connect(item.get(), &AdjustTipItem::hoveredChanged, this, &TipChip::hoveredChanged);

    if (type_ == TipType::blur) {
        // The slider's functions hold weak pointers, so they do not keep the item or the model
        // alive; once either is gone they do nothing, and the value reads 0.
        std::weak_ptr<AdjustTipItem> weakItem = item;
        std::weak_ptr<HomeViewModel> weakModel = home_.homeVM();
        Binding<int> value{[weakItem] {
                               auto i = weakItem.lock();
                               return i ? i->value() : 0;
                           },
                           [weakItem](const int& v) {
                               if (auto i = weakItem.lock()) i->setValue(v);
                           }};
        // Every report, begin or end, applies the item's value as it is then.
        auto edited = [weakItem, weakModel](bool) {
            auto i = weakItem.lock();
            auto m = weakModel.lock();
            if (i && m) m->setBlur(i);
        };
        slider_ = gradientValueSlider(intValueSlider(std::move(value), HomeView::kTipsBounds, 1, edited, this),
                                      "464646", "FFFFFF");
        // The chip's own translucent background shows behind the track.
        slider_->setAutoFillBackground(false);
        slider_->hide();
        connect(item.get(), &AdjustTipItem::valueChanged, slider_, qOverload<>(&QWidget::update));
    } else if (type_ == TipType::aiQuality) {
        // The list of qualities can change later, so the buttons are rebuilt on the signal as well
        // as made now.
        connect(home_.homeVM().get(), &HomeViewModel::aiQualityItemsChanged, this, &TipChip::makeQualityButtons);
        makeQualityButtons();
    }
    // Takes up the item's present state. The chip is not visible yet, so it gets its size without
    // an animation.
    hoveredChanged();
}

// The size at progress 1. Only the chroma-key chip grows in height too.
QSize TipChip::expandedSize() const {
    return {kExpandedWidth, type_ == TipType::chromaKey ? kExpandedChromaHeight : kCollapsed};
}

void TipChip::makeQualityButtons() {
    // Deleted later, not at once, so a rebuild reached from a button's own click leaves that
    // button alive until its handler returns.
    for (QDButton* button : qualityButtons_) button->deleteLater();
    qualityButtons_.clear();
    std::weak_ptr<HomeViewModel> weakModel = home_.homeVM();
    for (const AIQualityItemRef& quality : home_.homeVM()->aiQualityItems()) {
        std::weak_ptr<AIQualityItem> weakQuality = quality;
        const QString text = Resources::text(quality->text());
        auto* button = new QDButton(
            [weakModel, weakQuality] {
                auto m = weakModel.lock();
                auto q = weakQuality.lock();
                if (m && q) m->selectAIQuality(q);
            },
            [weakQuality, text](QPainter& p, const QRect& r, bool hovered, bool) {
                auto q = weakQuality.lock();
                const bool lit = hovered || (q && q->selected());
                p.setFont(ui::font(TextStyle::body));
                p.setPen(lit ? QD_Color::qd_brand() : QD_Color::qd_white_1());
                p.drawText(r, Qt::AlignCenter, text);
            },
            this);
        button->setObjectName(QString::fromStdString(quality->text()));
        const int textWidth = QFontMetrics(ui::font(TextStyle::body)).horizontalAdvance(text);
        button->setFixedSize(textWidth + 2, kCollapsed);
        // The button is the receiver, so the connection ends with it when the buttons are rebuilt.
        connect(quality.get(), &AIQualityItem::selectedChanged, button, qOverload<>(&QWidget::update));
        // Buttons made while the chip is open must show at once, since a rebuild does not pass
        // through showControl().
        button->setVisible(progress_ > 0 && item() && item()->hovered());
        qualityButtons_.push_back(button);
    }
    placeControl();
}

void TipChip::hoveredChanged() {
    const auto i = item();
    const bool hovered = i && i->hovered();
    const double target = hovered ? 1 : 0;
    // The control appears before the chip grows and goes before it shrinks.
    showControl(hovered);
    grow_.stop();
    const int duration = animationDuration(kSpringMilliseconds);
    if (duration <= 0 || !isVisible()) {
        setProgress(target);
    } else {
        // Starts from where the chip is now, so a turn midway does not jump: a leave at progress
        // 0.4 runs from 0.4 to 0.
        grow_.setStartValue(progress_);
        grow_.setEndValue(target);
        grow_.setDuration(duration);
        grow_.start();
    }
    // The icon's colour depends on hovering, which can change before the size does.
    update();
}

void TipChip::showControl(bool shown) {
    if (slider_) slider_->setVisible(shown);
    for (QDButton* button : qualityButtons_) button->setVisible(shown);
    if (type_ == TipType::chromaKey) {
        if (shown && !hueRing_) {
            hueRing_ = slot::hueRing(home_, this);
            hueRing_->show();
        } else if (!shown && hueRing_) {
            // Hiding the ring under the pointer sends the chip a leave of its
            // own, which comes back here: the ring is let go of first.
            const QPointer<QWidget> ring = std::exchange(hueRing_, nullptr);
            ring->hide();
            // hide() can run other handlers, so the QPointer is asked whether the ring still
            // exists.
            if (ring) ring->deleteLater();
        }
    }
    // Placed here too, because the size may not change, and a hidden chip gets its resize event
    // only when it is shown.
    placeControl();
}

void TipChip::setProgress(double progress) {
    progress_ = progress;
    const QSize full = expandedSize();
    // Progress 0 gives kCollapsed, 0.5 the size halfway and 1 the full size, each rounded to whole
    // units.
    const int w = int(std::lround(kCollapsed + (full.width() - kCollapsed) * progress));
    const int h = int(std::lround(kCollapsed + (full.height() - kCollapsed) * progress));
    // Steps that round to the same size end here, so sizeChanged() is sent only for a real change.
    if (QSize(w, h) == size()) return;
    setFixedSize(w, h);
    Q_EMIT sizeChanged();
}

void TipChip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeControl();
}

void TipChip::placeControl() {
    // The control keeps its place against the chip's trailing edge while the
    // chip grows to the left; what lies beyond the leading edge is clipped.
    const int left = width() - kExpandedWidth;
    if (slider_) {
        // Leaves kSliderLeading before the slider, and kSliderSpacing between it and the icon's
        // square at the trailing end.
        const int sliderWidth = kExpandedWidth - kSliderLeading - kSliderSpacing - kCollapsed;
        slider_->setGeometry(left + kSliderLeading, (height() - slider_->height()) / 2, sliderWidth,
                             slider_->height());
    }
    int right = width() - kCollapsed - kQualitySpacing;
    // Goes from the last button to the first, as the right edge is the fixed one. With that edge
    // at 200 and widths 40 and 50, the second button starts at 150, the next edge is 150 - 16 =
    // 134, and the first starts at 94.
    for (auto it = qualityButtons_.rbegin(); it != qualityButtons_.rend(); ++it) {
        QDButton* button = *it;
        button->move(right - button->width(), (height() - button->height()) / 2);
        right -= button->width() + kQualitySpacing;
    }
    if (hueRing_) {
        const QSize ring = hueRing_->size();
        hueRing_->move(left + (kExpandedWidth - ring.width()) / 2, (height() - ring.height()) / 2);
    }
}

void TipChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    QColor back = QD_Color::qd_black();
    back.setAlphaF(0.6f);
    p.fillPath(shape, back);

    const auto i = item();
    const bool hovered = i && i->hovered();
    // The hue ring takes the icon's place while the chip is open.
    if (type_ == TipType::chromaKey && hovered) return;
    const QPixmap icon = Resources::tinted(iconName(type_), hovered ? QD_Color::qd_white() : QD_Color::qd_white_1());
    // The size in logical units, as the painter uses; the pixmap's raw pixel size would put the
    // icon off centre on a scaled screen.
    const QSizeF iconSize = icon.deviceIndependentSize();
    // Blur and quality keep the icon at the trailing end; the chroma-key
    // chip shows it centred (it is only ever collapsed then).
    const QRectF slot = type_ == TipType::chromaKey
                            ? QRectF(rect())
                            : QRectF(width() - kCollapsed, (height() - kCollapsed) / 2.0, kCollapsed, kCollapsed);
    p.drawPixmap(QPointF(slot.center().x() - iconSize.width() / 2, slot.center().y() - iconSize.height() / 2), icon);
}

void TipChip::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (auto i = item()) i->setHovered(true);
}

void TipChip::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (auto i = item()) i->setHovered(false);
}

}  // namespace velorin::ui
