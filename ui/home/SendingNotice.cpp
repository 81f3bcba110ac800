// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/SendingNotice.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

SendingNotice::SendingNotice(PhoneSendingWatch& watch, QWidget* over)
    : PreviewNotice(over, Edge::bottom, 560), watch_(&watch) {
    setObjectName(QStringLiteral("sendingNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    text_ = textLabel(Resources::text("phone_stopped_sending"), ui::font(TextStyle::body), QD_Color::qd_white(), this);
    text_->setObjectName(QStringLiteral("sendingNoticeText"));
    text_->setWordWrap(true);
    row()->addWidget(text_, 1);
    connect(&watch, &PhoneSendingWatch::stoppedSendingChanged, this, &SendingNotice::follow);
    follow();
}

void SendingNotice::follow() { showNotice(watch_ && watch_->stoppedSending()); }

}  // namespace velorin::ui
