// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/RecordNotice.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/home/ToolButtons.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {

RecordNotice::RecordNotice(SnapshotRecordModel& records, QWidget* over)
    : PreviewNotice(over, Edge::top, 640), records_(&records) {
    setObjectName(QStringLiteral("recordNotice"));
    text_ = textLabel(QString(), ui::font(TextStyle::body), QD_Color::qd_white(), this);
    text_->setObjectName(QStringLiteral("recordNoticeText"));
    text_->setWordWrap(true);
    row()->addWidget(text_, 1);
    close_ = linkButton(
        Resources::text("record_notice_close"),
        [records = records_] {
            if (records) records->setRecordNotice({});
        },
        4, this);
    close_->setObjectName(QStringLiteral("recordNoticeClose"));
    row()->addWidget(close_, 0, Qt::AlignVCenter);
    connect(&records, &SnapshotRecordModel::recordNoticeChanged, this, &RecordNotice::follow);
    follow();
}

void RecordNotice::follow() {
    const std::string notice = records_ ? records_->recordNotice() : std::string();
    text_->setText(QString::fromStdString(notice));
    showNotice(!notice.empty());
}

}  // namespace velorin::ui
