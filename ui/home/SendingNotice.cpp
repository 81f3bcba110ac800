// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/SendingNotice.h"

#include <QLabel>

#include "ui/base/Resources.h"

namespace velorin::ui {

// Shows one fixed text while the watch reports stopped sending. The constructor connects the
// watch's signal, then calls follow() once to take up the present state; follow() hides the notice
// if the watch is gone.
SendingNotice::SendingNotice(PhoneSendingWatch& watch, QWidget* over)
    : PreviewNotice(over, Edge::bottom, 560), watch_(&watch) {
    setObjectName(QStringLiteral("sendingNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    text()->setText(Resources::text("phone_stopped_sending"));
    text()->setObjectName(QStringLiteral("sendingNoticeText"));
    connect(&watch, &PhoneSendingWatch::stoppedSendingChanged, this, &SendingNotice::follow);
    follow();
}

void SendingNotice::follow() { showNotice(watch_ && watch_->stoppedSending()); }

}  // namespace velorin::ui
