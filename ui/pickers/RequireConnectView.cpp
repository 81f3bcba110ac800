// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/RequireConnectView.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/NotificationDefines.h"
#include "platform/notify/NotificationCenter.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/pickers/PickerDrawing.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

namespace {

// Asks for consent to one pending connection and settles it once. The constructor copies the
// request's name and address; after that the buttons, a hide, the destructor and a change in the
// model can each end the sheet, and `settled_` lets the first of them win. Agreeing posts the
// address to the notification center, while declining hands it to the model. Dismissing leads back
// into hideEvent(), so the flag must be set before it.
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 28;

QDButton* sheetButton(const QString& text, const QColor& plain, const QColor& hover, std::function<void()> action,
                      QWidget* parent) {
    // The painter keeps its own copies of the text and both colours, since it runs long after this
    // function has returned.
    auto* button = new QDButton(
        std::move(action),
        [text, plain, hover](QPainter& painter, const QRect& rect, bool hovered, bool) {
            fillRounded(painter, rect, 4, hovered ? hover : plain);
            painter.setFont(ui::font(TextStyle::body));
            painter.setPen(QD_Color::qd_white());
            painter.drawText(QRectF(rect).adjusted(8, 4, -8, -4), Qt::AlignCenter | Qt::TextSingleLine, text);
        },
        parent);
    button->setFixedSize(kButtonWidth, kButtonHeight);
    button->setAccessibleName(text);
    return button;
}

}  // namespace

RequireConnectView::RequireConnectView(QWidget* parent)
    : QWidget(parent),
      name_(ConnectionRequestModel::pendingConnectName()),
      ip_(ConnectionRequestModel::pendingConnectIp()),
      model_(ConnectionRequestModel::consentOwner()) {
    setFixedSize(kWidth, kHeight);
    if (model_) {
        // Kept for comparison: a change signal that leaves this same request pending does not
        // close the sheet.
        request_ = model_->pendingRequest();
        // Answered elsewhere or replaced by another request: this sheet is over.
        connect(model_, &ConnectionRequestModel::pendingRequestChanged, this, [this] {
            // Sets the flag without declining, so the hide that follows does not turn down an
            // address whose request has already been answered or replaced.
            if (settled_ || (model_ && model_->pendingRequest() == request_)) return;
            settled_ = true;
            dismiss();
        });
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(textLabel(Resources::text("require_connect_title"), ui::font(TextStyle::title, QFont::Bold),
                                QD_Color::qd_white(), this),
                      0, Qt::AlignHCenter);
    // The name is the phone's own claim: always plain text, only ever an argument.
    description_ = textLabel(Resources::format("require_connect_des", {QString::fromStdString(name_)}),
                             ui::font(TextStyle::body), QD_Color::qd_white_1(), this);
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    description_->setContentsMargins(16, 16, 16, 0);
    column->addWidget(description_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 16, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    agree_ = sheetButton(Resources::text("connect_agree"), QD_Color::qd_brand(), QD_Color::qd_brand_1(),
                         [this] { agree(); }, this);
    refuse_ = sheetButton(Resources::text("connect_no"), QD_Color::qd_black_2(), QD_Color::qd_black_3(),
                          [this] { refuse(); }, this);
    buttons->addWidget(agree_);
    buttons->addWidget(refuse_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
}

// Covers a sheet destroyed without a hide event, for example one that was never shown. After an
// answer this does nothing.
RequireConnectView::~RequireConnectView() { decline(); }

void RequireConnectView::agree() {
    if (settled_) return;
    // Settled before posting: should an observer change the pending request during the post, the
    // handler in the constructor returns at once, and the hide below does not decline what was
    // just agreed.
    settled_ = true;
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::askConnection, ip_);
    dismiss();
}

void RequireConnectView::refuse() {
    decline();
    dismiss();
}

void RequireConnectView::decline() {
    if (settled_) return;
    settled_ = true;
    // The pointer is a QPointer and reads null once the model is gone; the sheet then ends without
    // telling anyone.
    if (model_) model_->declineConnection(ip_);
}

void RequireConnectView::dismiss() {
    // window() answers the sheet itself when it is its own top level; then it is hidden rather
    // than closed. Otherwise the whole window around it closes.
    if (QWidget* top = window(); top != this) {
        top->close();
    } else {
        hide();
    }
}

// A spontaneous hide comes from the window system, such as minimizing, and leaves the request
// open. A hide made by the program counts as declining unless the sheet is settled.
void RequireConnectView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window closed by other means than the buttons.
    if (!event->spontaneous()) decline();
}

void RequireConnectView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QD_Color::qd_black_1());
}

}  // namespace velorin::ui
