// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/ActivityView.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/desktop/Desktop.h"
#include "platform/log/Log.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {
namespace {

// Lays out a fixed-width column of picture, title, description, button and a notice label that
// starts hidden. The picture and the button lead to the same openLinkAndClose(), which checks the
// localized link and hands it to the desktop with a callback. The callback either closes the
// window or goes through linkNotOpened(), which fills the notice and shows it. `opening_` spans
// the time between the hand-over and the answer, so one request runs at a time.
constexpr QSize kButtonSize(260, 50);

}  // namespace

ActivityView::ActivityView(QWidget* parent) : QWidget(parent) {
    setFixedWidth(kWidth);
    fillBackground(this, QD_Color::qd_black_1());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The paint callback keeps its own copy of the pixmap, which shares the pixel data, so it
    // stays valid after the constructor returns.
    const QPixmap art = Resources::asset("im_activity");
    picture_ = new QDButton([this] { openLinkAndClose(); },
                            [art](QPainter& p, const QRect& r, bool, bool) {
                                p.drawPixmap(r.topLeft(), art);
                            },
                            this);
    // The picture is drawn unscaled from the top left corner, so the button takes its logical
    // size: 400 x 200 pixels at a device pixel ratio of 2 give a 200 x 100 button. The raw pixel
    // size would leave an empty margin on such screens.
    picture_->setFixedSize(art.deviceIndependentSize().toSize());
    picture_->setCursor(Qt::ClosedHandCursor);
    column->addSpacing(39);
    column->addWidget(picture_, 0, Qt::AlignHCenter);

    column->addSpacing(15);
    auto* title = textLabel(Resources::text("activity_title"), ui::font(TextStyle::title, QFont::Bold),
                            QD_Color::qd_white(), this);
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    column->addWidget(title);

    column->addSpacing(16);
    auto* description =
        textLabel(Resources::text("activity_des"), ui::font(TextStyle::body), QD_Color::qd_white_1(), this);
    description->setAlignment(Qt::AlignHCenter);
    description->setWordWrap(true);
    description->setContentsMargins(24, 0, 24, 0);
    column->addWidget(description);

    column->addSpacing(26);
    const QString caption = Resources::text("activity_btn");
    button_ = new QDButton([this] { openLinkAndClose(); },
                           [caption](QPainter& p, const QRect& r, bool hovered, bool pressed) {
                               // "btn_press" is our name for the pressed look.
                               p.drawPixmap(r.topLeft(), pressed   ? Resources::asset("btn_press", r.size())
                                                         : hovered ? Resources::asset("btn_hover", r.size())
                                                                   : Resources::asset("btn_normal", r.size()));
                               p.setFont(ui::font(TextStyle::body));
                               p.setPen(QD_Color::qd_white());
                               p.drawText(r, Qt::AlignCenter, caption);
                           },
                           this);
    button_->setFixedSize(kButtonSize);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    notice_ = textLabel({}, ui::font(TextStyle::body), QD_Color::qd_white_1(), this);
    notice_->setObjectName(QStringLiteral("linkNotice"));
    notice_->setAlignment(Qt::AlignHCenter);
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->setContentsMargins(24, 16, 24, 0);
    // A hidden widget takes no room in the layout, so the dialog stays compact until
    // linkNotOpened() shows the label. notice() also relies on this state.
    notice_->hide();
    column->addWidget(notice_);
    column->addSpacing(26);
}

// isHidden() asks whether the label itself was hidden, not whether it is on screen, so the text is
// also reported while the window is not showing.
QString ActivityView::notice() const { return notice_->isHidden() ? QString() : notice_->text(); }

void ActivityView::linkNotOpened(const QString& address) {
    // The localized text needs a %1 marker for the address. A single arg() call leaves percent
    // escapes inside the address, such as %20, as they are.
    notice_->setText(Resources::text("activity_not_opened").arg(address));
    notice_->show();
    // The window grows to the notice's lines.
    window()->adjustSize();
}

void ActivityView::openLinkAndClose() {
    if (opening_) return;
    const QString link = Resources::text("virtual_bg_test_url");
    const QUrl url(link, QUrl::StrictMode);
    const bool web = url.isValid() && !url.host().isEmpty() &&
                     (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    if (!web) {
        log::info("Activity: the promotion link is no web address; nothing opened");
        window()->close();
        return;
    }
    // Set before the request goes out, so a second click on either button returns at the top until
    // the answer is in.
    opening_ = true;
    const QString address = url.toString(QUrl::FullyEncoded);
    // The dialog may be destroyed while the desktop is still working; the pointer is then null and
    // the callback leaves without touching a member. The callback changes widgets, so it has to
    // run on the GUI thread.
    QPointer<ActivityView> view(this);
    desktop::openUrlAsync(address.toStdString(), [view, address](bool opened) {
        if (!view) return;
        // Cleared before the result is looked at, so that after a failure, when the dialog stays,
        // the user can click again.
        view->opening_ = false;
        if (opened) view->window()->close();
        else view->linkNotOpened(address);
    });
}

}  // namespace velorin::ui
