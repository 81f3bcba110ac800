// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word over the bottom of the preview that the phone it shows stopped
// sending while its link stays open: shown while the controller's sending
// watch says so, gone with the phone's next picture. The picture under it is
// the phone's last; the notice takes no input, clicks reach the preview.

#include <QPointer>

#include "home/PhoneSendingWatch.h"
#include "ui/home/PreviewNotice.h"

namespace velorin::ui {

class SendingNotice : public PreviewNotice {
    Q_OBJECT

public:
    // Lies over the bottom of `over` (the preview), in its parent.
    SendingNotice(PhoneSendingWatch& watch, QWidget* over);

private:
    void follow();

    QPointer<PhoneSendingWatch> watch_;
};

}  // namespace velorin::ui
