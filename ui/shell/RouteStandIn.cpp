// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/RouteStandIn.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/shell/QD_Color.h"
#include "ui/shell/Resources.h"
#include "ui/shell/TextStyle.h"

namespace velorin::ui {

// Fills a route's window with a placeholder: the constructor keeps the title and the view model,
// and paintEvent draws a rounded panel with the title and a note from the text resources.
RouteStandIn::RouteStandIn(QString routeId, QString headline, std::shared_ptr<void> viewModel,
                           QWidget* parent)
    : QWidget(parent), routeId_(std::move(routeId)), title_(std::move(headline)), viewModel_(std::move(viewModel)) {
    setObjectName(routeId_);
}

void RouteStandIn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(panel, QD_Color::qd_black_1());

    const QRectF body = QRectF(rect()).adjusted(24, 24, -24, -24);
    painter.setPen(QD_Color::qd_white());
    painter.setFont(ui::font(TextStyle::title2, QFont::DemiBold));
    painter.drawText(body, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, title_);
    painter.setPen(QD_Color::qd_white_1());
    painter.setFont(ui::font(TextStyle::body));
    // Only the top edge moves, so the centred note drops by half of that: at a height of 280 the
    // title centres at 140 and the note, between 84 and 256, at 170.
    const QRectF note = body.adjusted(0, 60, 0, 0);
    painter.drawText(note, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, Resources::text("route_stand_in"));
}

}  // namespace velorin::ui
