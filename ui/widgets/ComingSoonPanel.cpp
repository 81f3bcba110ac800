// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/ComingSoonPanel.h"

#include <QResizeEvent>

#include <algorithm>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {
namespace {

// Space above the title, the description and the "coming soon" picture.
constexpr int kTitleGap = 11;
constexpr int kDescriptionGap = 8;
constexpr int kComingSoonGap = 10;
constexpr int kPanelWidth = 208;
// The title and the description wrap this far from the panel's sides, as the
// other tool panels keep their texts off the edges.
constexpr int kTextInset = 12;

// A wrapping text's size in `available` width: its one-line width when that
// fits, else all the width, and the height of its lines at that width.
QSize textSize(const QLabel* label, int available) {
    const QRect line = label->fontMetrics().boundingRect(QRect(0, 0, 1 << 16, 1 << 16), Qt::AlignLeft, label->text());
    const int width = std::min(available, line.width() + 1);
    return {width, label->heightForWidth(width)};
}

}  // namespace

ComingSoonPanel::Look VRDetailView::vrLook() {
    return {Resources::asset("im_virtualhuman_notice"), 66, Resources::text("nav_vr_tool_title"),
            Resources::text("nav_vr_tool_des")};
}

ComingSoonPanel::Look ARDetailView::arLook() {
    return {Resources::asset("im_ar_notice"), 34, Resources::text("nav_ar_tool_title"),
            Resources::text("nav_ar_tool_des")};
}

ComingSoonPanel::ComingSoonPanel(const Look& look, QWidget* parent) : QWidget(parent) {
    fillBackground(this, QD_Color::qd_black_1());
    notice_ = new QLabel(this);
    title_ = textLabel(QString(), ui::font(TextStyle::title2, QFont::Bold), QD_Color::qd_white(), this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    description_ = textLabel(QString(), ui::font(TextStyle::body), QD_Color::qd_white_1(), this);
    description_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    description_->setWordWrap(true);
    comingSoon_ = imageLabel(Resources::asset("im_text_comingsoon"), this);
    setLook(look);
}

void ComingSoonPanel::setLook(const Look& look) {
    look_ = look;
    notice_->setPixmap(look_.notice);
    notice_->setFixedSize(look_.notice.deviceIndependentSize().toSize());
    title_->setText(look_.title);
    description_->setText(look_.description);
    place();
    updateGeometry();
}

int ComingSoonPanel::columnHeight(int width) const {
    const int text = std::max(1, width - 2 * kTextInset);
    return notice_->height() - look_.noticeRise + kTitleGap + textSize(title_, text).height() + kDescriptionGap +
           textSize(description_, text).height() + kComingSoonGap + comingSoon_->height();
}

QSize ComingSoonPanel::sizeHint() const { return {kPanelWidth, columnHeight(kPanelWidth) + look_.noticeRise}; }

void ComingSoonPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void ComingSoonPanel::place() {
    const int w = width();
    const int text = std::max(1, w - 2 * kTextInset);
    const auto centred = [w](QWidget* child, int y, QSize size) {
        child->setGeometry((w - size.width()) / 2, y, size.width(), size.height());
    };
    // The column is centred; the notice's slot is its height less its rise,
    // and the picture's bottom sits on the slot's bottom.
    int y = (height() - columnHeight(w)) / 2;
    noticeSlotTop_ = y;
    centred(notice_, y - look_.noticeRise, notice_->size());
    y += notice_->height() - look_.noticeRise + kTitleGap;
    const QSize titleSize = textSize(title_, text);
    centred(title_, y, titleSize);
    y += titleSize.height() + kDescriptionGap;
    const QSize descriptionSize = textSize(description_, text);
    centred(description_, y, descriptionSize);
    y += descriptionSize.height() + kComingSoonGap;
    centred(comingSoon_, y, comingSoon_->size());
}

}  // namespace velorin::ui
