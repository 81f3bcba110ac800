// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/UpdateView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSequentialAnimationGroup>
#include <QShowEvent>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

#include "platform/log/Log.h"
#include "ui/base/Animation.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/EscapeCloses.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/LinkNotice.h"
#include "ui/widgets/QDButton.h"
#include "ui/widgets/SetupNotice.h"

namespace velorin::ui {
namespace {

// Shows the outcome of an update check in a fixed-width card and offers a button to the product
// page. The constructor builds both panes once and ties the model's change signals to showModel,
// which rereads the model and sets texts and visibility from it, so no widget carries state of its
// own that the model lacks. Showing the view starts a check; the model's signals then bring the
// progress pane forward and later the result pane. The progress bar runs its own looping
// animation, which showModel starts and stops.
constexpr int kSpacing = 8;
constexpr int kSlideMilliseconds = 1000;
const QSize kButton(162, 32);

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    fillBackground(line, QD_Color::named("Divider"));
    return line;
}

QLabel* updateBodyText(const QString& text, const QColor& colour, QWidget* parent) {
    return textLabel(text, ui::font(TextStyle::body), colour, parent);
}

// The card: qd_black_2 behind rounded corners.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only the rounded shape is painted, so the view's qd_black_1 background shows through at the
    // four corners. Filling the whole widget with a background colour would make them square.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, QD_Color::qd_black_2());
    }
};

// Keeps its place in the layout while hidden (and, hidden, takes no clicks).
void keepPlaceWhenHidden(QWidget* widget) {
    // sizePolicy() returns a copy, so the changed policy has to be set back on the widget to take
    // effect.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

}  // namespace

// ---- the progress bar ---------------------------------------------------------

ProgressSlider::ProgressSlider(QWidget* parent) : QWidget(parent), motion_(new QSequentialAnimationGroup(this)) {
    setFixedSize(kTrackWidth, kHeight);
    // The two legs run one after the other: the first moves the offset from -150 to 150, the
    // second from 150 back to -150. Each leg starts where the one before it ended, so the loop has
    // no jump.
    for (double from : {-kTravel, kTravel}) {
        auto* leg = new QVariantAnimation(motion_);
        leg->setStartValue(from);
        leg->setEndValue(-from);
        leg->setEasingCurve(QEasingCurve::InOutQuad);
        // Both legs write the same offset_, which paintEvent reads. The group is sequential, so
        // only one of them drives it at a time.
        connect(leg, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            offset_ = v.toDouble();
            update();
        });
        motion_->addAnimation(leg);
    }
    // A loop count of -1 repeats until stop() is called; the group doesn't finish by itself.
    motion_->setLoopCount(-1);
}

// The group is a child object and is deleted only by the base class, after this class's own part
// is gone. Stopping it here keeps a leg from calling back into a half-destroyed widget.
ProgressSlider::~ProgressSlider() { motion_->stop(); }

// Tells whether the animation moves, not what was last asked: after setRunning(true) with a
// duration of 0 it is still false.
bool ProgressSlider::isRunning() const { return motion_->state() == QAbstractAnimation::Running; }

// Calling this with true while the bar already moves restarts it from the left end, so callers
// that only want it to keep going must check isRunning() first.
void ProgressSlider::setRunning(bool running) {
    motion_->stop();
    // A run begins at the left end, where the first leg starts; a stopped bar rests at the right
    // end, the same place as the initial value of offset_.
    offset_ = running ? -kTravel : kTravel;
    const int duration = animationDuration(kSlideMilliseconds);
    // With a duration of 0 the group isn't started, and the slider stands still at the left end
    // while the check goes on.
    if (running && duration > 0) {
        // The cast relies on the constructor adding nothing but QVariantAnimation legs to the
        // group. Each leg gets the full duration, so at 1000 ms a round trip takes 2000 ms.
        for (int i = 0; i < motion_->animationCount(); ++i)
            static_cast<QVariantAnimation*>(motion_->animationAt(i))->setDuration(duration);
        motion_->start();
    }
    update();
}

void ProgressSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(track, QD_Color::qd_black_3());
    QPainterPath slider;
    // The track is 360 wide, so its middle is 180. An offset of -150 puts the centre at 30 and the
    // slider over 0 to 60; an offset of 150 puts it over 300 to 360. kTravel is therefore half of
    // track width less slider width, and must change with either.
    const double centre = width() / 2.0 + offset_;
    slider.addRoundedRect(QRectF(centre - kSliderWidth / 2.0, 0, kSliderWidth, kHeight), 4, 4);
    painter.fillPath(slider, QD_Color::qd_brand());
}

// ---- the view -----------------------------------------------------------------

UpdateView::UpdateView(std::unique_ptr<UpdateViewModel> model, QWidget* parent)
    : QWidget(parent), updateVM_(model.release()) {
    // The unique_ptr gave up its model in the initializer list; from here the view owns it as its
    // parent and deletes it. The model must not be null, since it is used at once.
    updateVM_->setParent(this);
    setFixedWidth(kWidth);
    fillBackground(this, QD_Color::qd_black_1());
    closeWindowOnEscape(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("card"));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(kSpacing);

    releaseBand_ = new QWidget(card);
    releaseBand_->setObjectName(QStringLiteral("releaseBand"));
    auto* releaseRow = new QHBoxLayout(releaseBand_);
    releaseRow->setContentsMargins(16, 16, 0, 0);
    releaseRow->setSpacing(kSpacing);
    versionTitle_ = updateBodyText(Resources::text("release_version_title"), QD_Color::qd_white(), releaseBand_);
    versionTitle_->setObjectName(QStringLiteral("releaseVersionTitle"));
    releaseRow->addWidget(versionTitle_);
    version_ = updateBodyText({}, QD_Color::qd_white(), releaseBand_);
    version_->setObjectName(QStringLiteral("releaseVersion"));
    releaseRow->addWidget(version_);
    dateTitle_ = updateBodyText(Resources::text("release_date_title"), QD_Color::qd_white(), releaseBand_);
    dateTitle_->setObjectName(QStringLiteral("releaseDateTitle"));
    releaseRow->addWidget(dateTitle_);
    date_ = updateBodyText({}, QD_Color::qd_white(), releaseBand_);
    date_->setObjectName(QStringLiteral("releaseDate"));
    releaseRow->addWidget(date_);
    // A title shows only with its value; the row keeps its height meanwhile.
    for (QWidget* label : {versionTitle_, version_, dateTitle_, date_}) keepPlaceWhenHidden(label);
    releaseRow->addStretch(1);
    cardColumn->addWidget(releaseBand_);
    releaseDivider_ = divider(card);
    cardColumn->addWidget(releaseDivider_);

    // The two panes in one place; only one is seen at a time.
    auto* panes = new QWidget(card);
    auto* stack = new QStackedLayout(panes);
    // The default mode shows just the current widget. StackAll leaves visibility alone and gives
    // both panes the same rectangle, so showModel decides which one is seen.
    stack->setStackingMode(QStackedLayout::StackAll);

    resultPane_ = new QWidget(panes);
    resultPane_->setObjectName(QStringLiteral("resultPane"));
    auto* result = new QVBoxLayout(resultPane_);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(kSpacing);
    notesArea_ = new QScrollArea(resultPane_);
    notesArea_->setFrameShape(QFrame::NoFrame);
    // The label follows the viewport's width, which lets word wrap work without a horizontal
    // scroll bar; only its height can outgrow the area.
    notesArea_->setWidgetResizable(true);
    notesArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    notesArea_->viewport()->setAutoFillBackground(false);
    notes_ = updateBodyText({}, QD_Color::qd_white_1(), notesArea_);
    notes_->setObjectName(QStringLiteral("updateInfo"));
    notes_->setWordWrap(true);
    notes_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // setWidget turns the label's background filling on, so the call that turns it off has to come
    // after this one.
    notesArea_->setWidget(notes_);
    // The card shows behind the notes (a scroll area fills its widget by default).
    notes_->setAutoFillBackground(false);
    auto* notesRow = new QHBoxLayout;
    notesRow->setContentsMargins(16, 0, 16, 0);
    notesRow->addWidget(notesArea_);
    result->addLayout(notesRow, 1);
    notice_ = new SetupNotice(resultPane_);
    notice_->hide();
    // Notice and notes have the same stretch and showModel hides one of them. Neither keeps its
    // place when hidden, so the visible one gets the whole height above the button.
    result->addWidget(notice_, 1);

    buttonRow_ = new QWidget(resultPane_);
    buttonRow_->setObjectName(QStringLiteral("buttonRow"));
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 16, 16);
    buttons->addStretch(1);
    // Copied into the paint function, which runs long after this constructor has returned.
    const QString title = Resources::text("Update_Now");
    // The click function reads updateButton_ through this when it runs, by which time the member
    // is set, although the button is still being constructed here.
    updateButton_ = new QDButton([this] { openProductPage(updateButton_); },
                                 [title](QPainter& p, const QRect& r, bool hovered, bool) {
                                     QPainterPath shape;
                                     shape.addRoundedRect(QRectF(r), 4, 4);
                                     p.fillPath(shape, hovered ? QD_Color::qd_brand_1() : QD_Color::qd_brand());
                                     p.setFont(ui::font(TextStyle::body));
                                     p.setPen(QD_Color::qd_white());
                                     p.drawText(r, Qt::AlignCenter, title);
                                 },
                                 buttonRow_);
    updateButton_->setObjectName(QStringLiteral("Update_Now"));
    updateButton_->setFixedSize(kButton);
    updateButton_->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(updateButton_);
    // Without this the notes would grow and shrink by the button's height whenever showUpdate
    // changes.
    keepPlaceWhenHidden(buttonRow_);
    result->addWidget(buttonRow_);

    progressPane_ = new QWidget(panes);
    progressPane_->setObjectName(QStringLiteral("progressPane"));
    auto* progress = new QVBoxLayout(progressPane_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(kSpacing);
    // This stretch and the equal one after the message centre the bar and its text vertically.
    progress->addStretch(1);
    slider_ = new ProgressSlider(progressPane_);
    progress->addWidget(slider_, 0, Qt::AlignHCenter);
    progress->addSpacing(16);
    progress->addWidget(
        updateBodyText(Resources::text("Update_Window_Message"), QD_Color::qd_white_1(), progressPane_), 0,
        Qt::AlignHCenter);
    progress->addStretch(1);

    for (QWidget* pane : {resultPane_, progressPane_}) {
        keepPlaceWhenHidden(pane);
        stack->addWidget(pane);
    }
    cardColumn->addWidget(panes, 1);

    auto* cardMargin = new QVBoxLayout;
    cardMargin->setContentsMargins(8, 8, 8, 8);
    cardMargin->addWidget(card);
    column->addLayout(cardMargin, 1);

    // The list holds member pointers of one type, so a signal added here must have the same
    // signature as the others. Any one of them refreshes the whole view, so showModel must cope
    // with a model that is only partly updated.
    for (auto changed : {&UpdateViewModel::releaseVersionChanged, &UpdateViewModel::releaseDateChanged,
                         &UpdateViewModel::updateInfoChanged, &UpdateViewModel::showUpdateChanged,
                         &UpdateViewModel::checkingChanged, &UpdateViewModel::serviceFaultChanged}) {
        connect(updateVM_, changed, this, &UpdateView::showModel);
    }
    // Fills the widgets from the model's starting values, before any signal has arrived.
    showModel();
}

// Brings every widget in line with the model. It depends only on the model's current values and
// whether the slider runs, so it can be called at any time and any number of times.
void UpdateView::showModel() {
    version_->setText(updateVM_->releaseVersion());
    date_->setText(updateVM_->releaseDate());
    // Title and value are shown or hidden together, judged by the value's text. An empty date
    // hides both date labels, while the version beside them stays.
    for (auto [title, value] : {std::pair{versionTitle_, version_}, std::pair{dateTitle_, date_}}) {
        title->setVisible(!value->text().isEmpty());
        value->setVisible(!value->text().isEmpty());
    }
    notes_->setText(updateVM_->updateInfo());
    const bool checking = updateVM_->checking();
    resultPane_->setVisible(!checking);
    progressPane_->setVisible(checking);
    // Other signals can arrive during a check; a slider already in motion is left alone, or each
    // of them would throw it back to the left end. When the check is over it is stopped.
    if (!(checking && slider_->isRunning())) slider_->setRunning(checking);
    buttonRow_->setVisible(updateVM_->showUpdate());

    // The notice takes the place of fields that no answer has filled; an
    // earlier answer stays in view.
    const bool answered = !updateVM_->releaseVersion().isEmpty() || !updateVM_->updateInfo().isEmpty();
    // Both stay empty when there is no fault. What showTexts returns for them decides below
    // whether the notes, the release row and the divider give way to the notice.
    QString title, body;
    switch (answered ? UpdateServiceFault::none : updateVM_->serviceFault()) {
    case UpdateServiceFault::none:
        break;
    case UpdateServiceFault::notSet:
        title = Resources::text("update_service_unset_title");
        body = Resources::text("update_service_unset_body");
        break;
    case UpdateServiceFault::notHttps:
        title = Resources::text("update_service_refused_title");
        body = Resources::text("update_service_refused_body");
        break;
    }
    // Where nothing can be asked, nothing fills the release row either: the
    // notice takes the row's place too.
    const bool noticeShown = notice_->showTexts(title, body);
    notesArea_->setVisible(!noticeShown);
    releaseBand_->setVisible(!noticeShown);
    releaseDivider_->setVisible(!noticeShown);
}

// Takes the address from the string table and passes it on only if it parses strictly, has an http
// or https scheme and names a host. A mailto text, or a scheme with no host after it, is logged
// and nothing opens.
void UpdateView::openProductPage(QWidget* from) {
    const QString text = Resources::text("velorin_product_url");
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) ||
        url.host().isEmpty()) {
        log::info("Update: the product page is no web address: " + text.toStdString());
        return;
    }
    // The browser starts off the GUI thread.
    LinkNotice::openLink(from, text.toStdString());
}

void UpdateView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; those don't start another check.
    if (!event->spontaneous()) updateVM_->check();
}

}  // namespace velorin::ui
