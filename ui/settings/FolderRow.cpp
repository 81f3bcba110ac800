// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/FolderRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {
namespace {
// Draws a folder's path in a box and sets beside it a button that runs the function handed in. The
// row does not change the path itself: its user calls setPath() on the box, which schedules a
// repaint, and painting asks shownPath() for the text that fits.
constexpr int kIcon = 20;
constexpr int kTextInset = 8;
}  // namespace

FolderPathBox::FolderPathBox(QWidget* parent) : QWidget(parent) { setFixedSize(kWidth, kHeight); }

// Keeps the path whole; shortening happens only in shownPath(), so path() and the tooltip are
// never cut.
void FolderPathBox::setPath(const QString& path) {
    path_ = path;
    setToolTip(path);
    update();
}

QString FolderPathBox::shownPath() const {
    // With the fixed width of 390 and an inset of 8 on both sides, the text has 374 to fit in.
    return fontMetrics().elidedText(path_, Qt::ElideMiddle, width() - 2 * kTextInset);
}

void FolderPathBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(box, QD_Color::qd_black_2());
    painter.setClipPath(box);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    // One line from the leading edge; a path wider than the box loses its
    // middle to an ellipsis, keeping where it starts and the folder's name.
    const QRect line(kTextInset, 0, width() - 2 * kTextInset, height());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownPath());
}

FolderRow::FolderRow(std::function<void()> choose, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    box_ = new FolderPathBox(this);
    row->addWidget(box_, 0, Qt::AlignVCenter);
    button_ = new QDButton(std::move(choose),
                           [](QPainter& p, const QRect& r, bool hovered, bool) {
                               const QColor& tint = hovered ? QD_Color::qd_white() : QD_Color::qd_white_1();
                               const QPixmap icon = Resources::tinted("select_folder", tint, QSize(kIcon, kIcon));
                               // Centred in floating point: in a button 24 wide the centre is 12,
                               // so the icon of 20 starts at 2.
                               p.drawPixmap(QRectF(r).center() - QPointF(kIcon / 2.0, kIcon / 2.0), icon);
                           },
                           this);
    button_->setFixedSize(kIcon + 4, kIcon + 4);
    button_->setCursor(Qt::PointingHandCursor);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    // Takes the spare width, so box and button stay together at the leading edge.
    row->addStretch(1);
}

}  // namespace velorin::ui
