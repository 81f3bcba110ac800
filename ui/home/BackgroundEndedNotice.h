// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word over the bottom of the preview that the live background ended by
// itself (the window shown as background closed with its program, or the web
// page's program stopped or could not start), or that the web page did not
// load: shown while the backgrounds model's backgroundEnded or
// webPageNotLoaded holds, so a person sees why the background went or shows
// no page, in words that fit what happened. It takes no input.

#include <QPointer>

#include "home/BackgroundsModel.h"
#include "ui/home/PreviewNotice.h"

namespace velorin::ui {

class BackgroundEndedNotice : public PreviewNotice {
    Q_OBJECT

public:
    // Lies over the bottom of `over` (the preview), in its parent.
    BackgroundEndedNotice(BackgroundsModel& backgrounds, QWidget* over);

private:
    void follow();

    QPointer<BackgroundsModel> backgrounds_;
};

}  // namespace velorin::ui
