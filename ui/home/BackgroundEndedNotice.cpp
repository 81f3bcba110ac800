// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/BackgroundEndedNotice.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

BackgroundEndedNotice::BackgroundEndedNotice(BackgroundsModel& backgrounds, QWidget* over)
    : PreviewNotice(over, Edge::bottom, 480), backgrounds_(&backgrounds) {
    setObjectName(QStringLiteral("backgroundEndedNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    text_ = textLabel(QString(), ui::font(TextStyle::body), QD_Color::qd_white(), this);
    text_->setObjectName(QStringLiteral("backgroundEndedText"));
    text_->setWordWrap(true);
    row()->addWidget(text_, 1);
    connect(&backgrounds, &BackgroundsModel::backgroundEndedChanged, this, &BackgroundEndedNotice::follow);
    follow();
}

void BackgroundEndedNotice::follow() {
    const bool ended = backgrounds_ && backgrounds_->backgroundEnded();
    if (ended)
        text_->setText(Resources::text(backgrounds_->endedBackground() == BackgroundType::webbrowser
                                           ? "background_web_page_stopped"
                                           : "background_window_closed"));
    showNotice(ended);
}

}  // namespace velorin::ui
