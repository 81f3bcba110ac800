// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/RecordNotice.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/base/Resources.h"
#include "ui/home/ToolButtons.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {

// Shows the record model's notice text over the top of the preview, with a link that closes it.
// The model holds the state: both its signal and the close link lead to follow().
RecordNotice::RecordNotice(SnapshotRecordModel& records, QWidget* over)
    : PreviewNotice(over, Edge::top, 640), records_(&records) {
    setObjectName(QStringLiteral("recordNotice"));
    text()->setObjectName(QStringLiteral("recordNoticeText"));
    close_ = linkButton(
        Resources::text("record_notice_close"),
        [records = records_] {
            // Emptying the model's text, not hiding the widget, keeps the two in step.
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
    // Set before showing, since the notice's height depends on its wrapped text.
    text()->setText(QString::fromStdString(notice));
    showNotice(!notice.empty());
}

}  // namespace velorin::ui
