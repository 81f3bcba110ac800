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
    text_ = textLabel(Resources::text("background_window_closed"), ui::font(TextStyle::body), QD_Color::qd_white(), this);
    text_->setObjectName(QStringLiteral("backgroundEndedText"));
    text_->setWordWrap(true);
    row()->addWidget(text_, 1);
    connect(&backgrounds, &BackgroundsModel::backgroundEndedChanged, this, &BackgroundEndedNotice::follow);
    follow();
}

void BackgroundEndedNotice::follow() {
    showNotice(backgrounds_ && backgrounds_->backgroundEnded());
}

}  // namespace velorin::ui
