// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/YoutubeView.h"

#include <QHideEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>

#include <chrono>

#include "ui/base/Animation.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/pickers/AddressField.h"
#include "ui/widgets/FittedLabel.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/SetupNotice.h"

namespace velorin::ui {
namespace {

// Dialog that adds a video background from an address, with the work done by a view model it owns.
// Showing the dialog has the model check its resolver, and a changed fault comes back through
// showFault, which either replaces the form with a notice or puts a message under the field.
// Pressing the button runs add, which prepares the pulse and starts the analysis; while the model
// says it is analyzing, paintAddButton draws pulsing dots in place of the label. The analysis
// callback closes the window, and hiding it clears the analyzing state.
YoutubeViewModel* newYoutubeModel() { return new YoutubeViewModel; }

// One way of the dots' pulse; the animation runs there and back.
constexpr int kPulseMilliseconds = 1000;

}  // namespace

YoutubeView::YoutubeView(QWidget* parent) : YoutubeView(newYoutubeModel(), parent) {}

// The lambdas given to the base class capture the parameter, because model_ is initialised only
// after the base.
YoutubeView::YoutubeView(YoutubeViewModel* model, QWidget* parent)
    : AddBackgroundDialog({"ic_youtube", "add_youtube_title", "add_youtube_des", "youtube_tip"},
                          {[model] { return model->youtubeUrl(); },
                           [model](const QString& text) { model->setYoutubeUrl(text); }},
                          parent),
      model_(model) {
    // The view takes ownership, also of a model passed in by the caller.
    model_->setParent(this);
    auto* add = new QDButton([this] { this->add(); },
                             [this](QPainter& p, const QRect& rect, bool hovered, bool) { paintAddButton(p, rect, hovered); },
                             this);
    add->setFixedSize(110, 28);
    setAddButton(add);
    connect(model_, &YoutubeViewModel::youtubeUrlChanged, this, [this] { addressField()->refresh(); });
    // Label or dots is decided in paintAddButton alone, so a change of the flag needs a repaint.
    connect(model_, &YoutubeViewModel::analyzingChanged, add, qOverload<>(&QWidget::update));

    failure_ = new FittedLabel(this);
    failure_->setObjectName(QStringLiteral("resolverFailure"));
    failure_->setFont(ui::font(TextStyle::body));
    QPalette ink = failure_->palette();
    ink.setColor(QPalette::WindowText, QD_Color::qd_white_1());
    failure_->setPalette(ink);
    failure_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    failure_->setFixedWidth(AddressField::kWidth);
    // Clear of the field above and of the buttons below.
    failure_->setContentsMargins(0, 8, 0, 8);
    failure_->hide();
    fillRoomBelowField(failure_);
    notice_ = new SetupNotice(this);
    notice_->layout()->setContentsMargins(0, 0, 0, 0);
    notice_->setFixedWidth(AddressField::kWidth);
    notice_->hide();
    addBelowField(notice_);
    // Runs on a change only; until the first one, the message and the notice stay hidden as set
    // above, which matches having no fault.
    connect(model_, &YoutubeViewModel::resolverFaultChanged, this, &YoutubeView::showFault);
}

// Sorts the faults into two kinds. Those that fill title and body put the notice in place of the
// form; those that fill failure leave the form usable with a message under the field. With no
// fault all three texts stay empty, which brings the form back and clears an older message.
void YoutubeView::showFault() {
    using Fault = VideoResolverFault;
    const Fault fault = model_->resolverFault();
    QString title, body, failure;
    switch (fault) {
    case Fault::none: break;
    case Fault::missing:
        title = Resources::text("video_resolver_missing_title");
        body = Resources::text("video_resolver_missing_body");
        break;
    case Fault::notRunnable:
        title = Resources::text("video_resolver_unusable_title");
        body = Resources::text("video_resolver_unusable_body");
        break;
    case Fault::notStarted:
        failure = Resources::text("video_resolver_not_started").arg(QString::fromStdString(YoutubeViewModel::resolverPath()));
        break;
    case Fault::timedOut:
        // Whole seconds, cut off rather than rounded: a timeout of 1500 ms would read as 1.
        failure = Resources::text("video_resolver_timed_out")
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(model_->resolverTimeout).count());
        break;
    case Fault::unreadable: failure = Resources::text("video_resolver_unreadable"); break;
    case Fault::noVideo: failure = Resources::text("video_resolver_no_video").arg(model_->resolverAnswer()); break;
    }
    // Without a resolver the dialog can only say so: no description, field or add.
    const bool setUp = !notice_->showTexts(title, body);
    // The height the texts need at this fixed width depends on their length, so it is worked out
    // after they are set.
    if (!setUp) notice_->setMinimumHeight(notice_->heightForWidth(AddressField::kWidth));
    description()->setVisible(setUp);
    addressField()->setVisible(setUp);
    addButton()->setVisible(setUp);
    failure_->setFullText(failure);
    failure_->setVisible(!failure.isEmpty());
}

// isHidden tells whether the label itself was hidden, so the text is also returned while the
// window around it is not on screen.
QString YoutubeView::failureText() const { return failure_->isHidden() ? QString() : failure_->text(); }

void YoutubeView::showEvent(QShowEvent* event) {
    AddBackgroundDialog::showEvent(event);
    // Checked anew at each opening, so a resolver installed or removed since the last one is
    // noticed, but not when a minimised window is restored.
    if (!event->spontaneous()) model_->checkResolver();
}

// Moves between 1 and scale_ as the pulse goes from 0 to 1. With the 2.0 that add sets, a pulse of
// 0.5 gives 1.5.
double YoutubeView::outerDotScale() const {
    const double t = pulse_ ? pulse_->currentValue().toDouble() : 1.0;
    return 1.0 + (scale_ - 1.0) * t;
}

double YoutubeView::middleDotScale() const {
    const double t = pulse_ ? pulse_->currentValue().toDouble() : 1.0;
    return 1.0 + (scale1_ - 1.0) * t;
}

void YoutubeView::add() {
    // The pulse is made on the first press and then kept; later presses reuse it.
    if (!pulse_ && (scale_ != 2.0 || scale1_ != 0.5)) {
        scale_ = 2.0;
        scale1_ = 0.5;
        pulse_ = new QVariantAnimation(this);
        pulse_->setStartValue(0.0);
        // The value peaks halfway through, so one loop goes there and back and ends where the next
        // begins, without a jump.
        pulse_->setKeyValueAt(0.5, 1.0);
        pulse_->setEndValue(0.0);
        const int duration = animationDuration(2 * kPulseMilliseconds);
        // Without a duration the animation is never started, and the dots stand still.
        if (duration > 0) {
            pulse_->setDuration(duration);
            pulse_->setLoopCount(-1);
            connect(pulse_, &QVariantAnimation::valueChanged, addButton(), qOverload<>(&QWidget::update));
            pulse_->start();
        }
    }
    // The analysis may finish after the dialog has been destroyed; the callback then does nothing.
    QPointer<YoutubeView> view(this);
    model_->analyze([view] {
        if (view) view->closeWindow();
    });
}

void YoutubeView::paintAddButton(QPainter& p, const QRect& rect, bool hovered) const {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect), 4, 4);
    p.fillPath(shape, hovered ? QD_Color::qd_brand_1() : QD_Color::qd_brand());
    if (!model_->analyzing()) {
        p.setPen(QD_Color::qd_white());
        p.setFont(ui::font(TextStyle::body));
        p.drawText(rect, Qt::AlignCenter, Resources::text("add_btn"));
        return;
    }
    // Three dots of 4, 8 and 4 points, 16 apart, each scaled about its centre.
    const QPointF centre = QRectF(rect).center();
    const double outer = outerDotScale(), middle = middleDotScale();
    // The offset of 22 is an outer radius of 2, a gap of 16 and the middle radius of 4. With the
    // scales add sets, the gap stays 16 throughout the pulse: at its peak the radii are 4 and 2,
    // which again add up to 6.
    const struct {
        double x, diameter;
    } dots[] = {{centre.x() - 22, 4 * outer}, {centre.x(), 8 * middle}, {centre.x() + 22, 4 * outer}};
    p.setPen(Qt::NoPen);
    p.setBrush(QD_Color::qd_white());
    for (const auto& dot : dots) p.drawEllipse(QPointF(dot.x, centre.y()), dot.diameter / 2, dot.diameter / 2);
}

void YoutubeView::hideEvent(QHideEvent* event) {
    AddBackgroundDialog::hideEvent(event);
    // The window closed (a minimised window hides spontaneously).
    if (!event->spontaneous()) model_->setAnalyzing(false);
}

}  // namespace velorin::ui
