// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/BackgroundEndedNotice.h"

#include <QLabel>

#include "ui/base/Resources.h"

namespace velorin::ui {

// Keeps the notice's text and visibility in step with the backgrounds model. Both change signals
// lead to `follow`, which reads the model afresh, picks at most one text key and shows or hides
// the notice. The constructor calls it once, so a state that already holds is shown without
// waiting for a signal.
BackgroundEndedNotice::BackgroundEndedNotice(BackgroundsModel& backgrounds, QWidget* over)
    : PreviewNotice(over, Edge::bottom, 480), backgrounds_(&backgrounds) {
    setObjectName(QStringLiteral("backgroundEndedNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    text()->setObjectName(QStringLiteral("backgroundEndedText"));
    connect(&backgrounds, &BackgroundsModel::backgroundEndedChanged, this, &BackgroundEndedNotice::follow);
    connect(&backgrounds, &BackgroundsModel::webPageNotLoadedChanged, this, &BackgroundEndedNotice::follow);
    follow();
}

void BackgroundEndedNotice::follow() {
    const char* words = nullptr;
    // An ended background takes precedence over a page that did not load. The QPointer is null
    // once the model is destroyed, which then counts as nothing to say.
    if (backgrounds_ && backgrounds_->backgroundEnded())
        words = backgrounds_->endedBackground() != BackgroundType::webbrowser ? "background_window_closed"
                : backgrounds_->webPageFault() == BackgroundsModel::WebPageFault::cannotStart
                    ? "background_web_page_cannot_start"
                    : "background_web_page_stopped";
    else if (backgrounds_ && backgrounds_->webPageNotLoaded())
        words = "background_web_page_not_loaded";
    // With no key chosen the label keeps its last text.
    if (words) text()->setText(Resources::text(words));
    showNotice(words != nullptr);
}

}  // namespace velorin::ui
