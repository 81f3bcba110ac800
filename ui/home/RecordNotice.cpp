// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/RecordNotice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/home/ToolButtons.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {
namespace {

constexpr int kNoticeInset = 16;     // from the preview's top and sides
constexpr int kNoticeMaxWidth = 640;
constexpr int kNoticePadding = 12;
constexpr int kNoticeStripe = 4;     // the warning colour down its left side
constexpr qreal kNoticeRadius = 8;

}  // namespace

RecordNotice::RecordNotice(SnapshotRecordModel& records, QWidget* over)
    : QWidget(over->parentWidget()), records_(&records), over_(over) {
    setObjectName(QStringLiteral("recordNotice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kNoticePadding + kNoticeStripe, kNoticePadding, kNoticePadding, kNoticePadding);
    row->setSpacing(kNoticePadding);
    text_ = textLabel(QString(), ui::font(TextStyle::body), QD_Color::qd_white(), this);
    text_->setObjectName(QStringLiteral("recordNoticeText"));
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    close_ = linkButton(
        Resources::text("record_notice_close"),
        [records = records_] {
            if (records) records->setRecordNotice({});
        },
        4, this);
    close_->setObjectName(QStringLiteral("recordNoticeClose"));
    row->addWidget(close_, 0, Qt::AlignVCenter);
    connect(&records, &SnapshotRecordModel::recordNoticeChanged, this, &RecordNotice::follow);
    over_->installEventFilter(this);
    follow();
}

void RecordNotice::follow() {
    const std::string notice = records_ ? records_->recordNotice() : std::string();
    text_->setText(QString::fromStdString(notice));
    setVisible(!notice.empty());
    if (!notice.empty()) {
        place();
        raise();
    }
}

bool RecordNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == over_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) place();
    return false;
}

void RecordNotice::place() {
    const QRect area = over_->geometry();
    if (area.isEmpty()) return;
    const int width = std::min(kNoticeMaxWidth, area.width() - 2 * kNoticeInset);
    const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
    setGeometry(area.x() + (area.width() - width) / 2, area.y() + kNoticeInset, width, height);
}

void RecordNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kNoticeRadius, kNoticeRadius);
    painter.fillPath(shape, QD_Color::qd_black_2());
    painter.setClipPath(shape);
    painter.fillRect(QRect(0, 0, kNoticeStripe, height()), QD_Color::named("WarningText"));
}

}  // namespace velorin::ui
