// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/BackgroundEndedNotice.h"

#include <QLabel>

#include "ui/base/Resources.h"

namespace velorin::ui {

BackgroundEndedNotice::BackgroundEndedNotice(BackgroundsModel& backgrounds, QWidget* over)
    : PreviewNotice(over, Edge::bottom, 480), backgrounds_(&backgrounds) {
    setObjectName(QStringLiteral("backgroundEndedNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    text()->setObjectName(QStringLiteral("backgroundEndedText"));
    connect(&backgrounds, &BackgroundsModel::backgroundEndedChanged, this, &BackgroundEndedNotice::follow);
    follow();
}

void BackgroundEndedNotice::follow() {
    const bool ended = backgrounds_ && backgrounds_->backgroundEnded();
    if (ended)
        text()->setText(Resources::text(backgrounds_->endedBackground() == BackgroundType::webbrowser
                                           ? "background_web_page_stopped"
                                           : "background_window_closed"));
    showNotice(ended);
}

}  // namespace velorin::ui
