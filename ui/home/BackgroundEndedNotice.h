// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word over the bottom of the preview that the live background ended by
// itself (the window shown as background closed with its program, or the web
// page's program stopped): shown while the backgrounds model's
// backgroundEnded holds, so a person sees why the background went, in words
// that fit what ended. It takes no input.

#include <QPointer>

#include "home/BackgroundsModel.h"
#include "ui/home/PreviewNotice.h"

class QLabel;

namespace velorin::ui {

class BackgroundEndedNotice : public PreviewNotice {
    Q_OBJECT

public:
    // Lies over the bottom of `over` (the preview), in its parent.
    BackgroundEndedNotice(BackgroundsModel& backgrounds, QWidget* over);

    QLabel* text() const { return text_; }

private:
    void follow();

    QPointer<BackgroundsModel> backgrounds_;
    QLabel* text_;
};

}  // namespace velorin::ui
