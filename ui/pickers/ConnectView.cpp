// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/ConnectView.h"

#include <QFontMetricsF>
#include <QShowEvent>
#include <QVBoxLayout>

#include "home/LocalCamViewModel.h"
#include "home/PhoneCamViewModel.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/pickers/PickerDrawing.h"
#include "ui/pickers/SelectLocalCamView.h"
#include "ui/pickers/SelectPhoneCamView.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

namespace {

// Switches one panel between a page of two rows and the camera chooser behind each row. Two flags
// say which chooser is wanted, and update() alone turns them into widgets: it drops a chooser no
// longer wanted, builds the wanted one and hides the rows meanwhile. A click on a row sets its
// flag; each chooser gets a binding to its own flag, so writing false there closes it. A fresh
// showing clears both flags.
constexpr int kIconSize = 40;
constexpr int kConnectArrowSize = 16;

// A row's label: icon, title over description, the arrow at the end; the
// outline qd_brand while hovered.
QDButton::Painter rowLabel(QPixmap icon, QString title, QString description) {
    return [icon = std::move(icon), title = std::move(title), description = std::move(description)](
               QPainter& painter, const QRect& rect, bool hovered, bool) {
        const QFont titleFont = ui::font(TextStyle::title2, QFont::Bold);
        const QFont bodyFont = ui::font(TextStyle::body);
        const qreal iconX = 30;
        painter.drawPixmap(QPointF(iconX, (rect.height() - kIconSize) / 2.0), icon);
        const QFontMetricsF titleMetrics(titleFont), bodyMetrics(bodyFont);
        const qreal spacing = 2;
        const qreal textHeight = titleMetrics.height() + spacing + bodyMetrics.height();
        const qreal textX = iconX + kIconSize + 8;
        // Title and description are centred as one block: line heights of 20 and 16 make 38 with
        // the gap, so in a row 100 high the title starts at 31 and the description at 53.
        const qreal top = (rect.height() - textHeight) / 2.0;
        drawLine(painter, {textX, top}, title, titleFont, QD_Color::qd_white());
        drawLine(painter, {textX, top + titleMetrics.height() + spacing}, description, bodyFont, QD_Color::qd_white_1());
        const QPixmap arrow = Resources::asset("ic_tool_arrowdown", QSize(kConnectArrowSize, kConnectArrowSize));
        painter.drawPixmap(QPointF(rect.width() - 25 - kConnectArrowSize, (rect.height() - kConnectArrowSize) / 2.0),
                           arrow);
        strokeRounded(painter, rect, 12, 2, hovered ? QD_Color::qd_brand() : QD_Color::qd_black_3());
    };
}

}  // namespace

ConnectView::ConnectView(QWidget* parent) : PickerPanel(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The title and both rows share this holder, so update() can hide or show them in one call.
    rows_ = new QWidget(this);
    auto* column = new QVBoxLayout(rows_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    auto* title = textLabel(Resources::text("connnect_camera_title"), ui::font(TextStyle::title, QFont::Bold),
                            QD_Color::qd_white(), rows_);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(45);
    // The click only sets the flag; the chooser itself is built in update().
    phoneRow_ = new QDButton([this] { setShowPhoneCameras(true); },
                             rowLabel(Resources::asset("ic_camera_ios", QSize(kIconSize, kIconSize)),
                                      Resources::text("select_phone_cam_title"), Resources::text("select_phone_cam_des")),
                             rows_);
    phoneRow_->setFixedSize(kRowWidth, kRowHeight);
    phoneRow_->setAccessibleName(Resources::text("select_phone_cam_title"));
    column->addWidget(phoneRow_, 0, Qt::AlignHCenter);
    column->addSpacing(30);
    localRow_ = new QDButton([this] { setShowLocalCameras(true); },
                             rowLabel(Resources::asset("ic_camera_external", QSize(kIconSize, kIconSize)),
                                      Resources::text("select_local_cam_title"), Resources::text("select_local_cam_des")),
                             rows_);
    localRow_->setFixedSize(kRowWidth, kRowHeight);
    localRow_->setAccessibleName(Resources::text("select_local_cam_title"));
    column->addWidget(localRow_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    outer->addWidget(rows_);
}

void ConnectView::setShowLocalCameras(bool show) {
    showLocalCameras_ = show;
    // This is the class's own update(), which hides QWidget's and rebuilds the page as well as
    // repainting it.
    update();
}

void ConnectView::setShowPhoneCameras(bool show) {
    showPhoneCameras_ = show;
    update();
}

// Brings the widgets in line with the flags. It can be called at any time: with nothing to change,
// the chooser on show is kept.
void ConnectView::update() {
    const bool wantLocal = showLocalCameras_;
    // The local chooser wins when both flags are set; the phone chooser then appears once the
    // local flag is cleared.
    const bool wantPhone = !wantLocal && showPhoneCameras_;
    // The cast gives null both for no chooser and for one of the other kind.
    const bool haveLocal = qobject_cast<SelectLocalCamView*>(chooser_) != nullptr;
    const bool havePhone = qobject_cast<SelectPhoneCamView*>(chooser_) != nullptr;
    if ((chooser_ && !wantLocal && !wantPhone) || (haveLocal && !wantLocal) || (havePhone && !wantPhone)) {
        // Closed from inside its own click: deleted once that has returned.
        chooser_->hide();
        chooser_->deleteLater();
        // Cleared at once, not when the deletion happens, so that the code below can build the
        // other chooser in the same call.
        chooser_ = nullptr;
    }
    if (wantLocal && !chooser_) {
        // The binding's setter leads back into update(), so a chooser that writes false is removed
        // while its own code is still running.
        chooser_ = new SelectLocalCamView(std::make_shared<LocalCamViewModel>(),
                                          {[this] { return showLocalCameras_; },
                                           [this](const bool& value) { setShowLocalCameras(value); }},
                                          this);
    } else if (wantPhone && !chooser_) {
        // Each opening lists the phones anew.
        chooser_ = new SelectPhoneCamView(PhoneCamViewModel::create(),
                                          {[this] { return showPhoneCameras_; },
                                           [this](const bool& value) { setShowPhoneCameras(value); }},
                                          this);
    }
    if (chooser_) {
        // This also runs for a chooser already in place; the layout drops its old entry before
        // adding it again.
        layout()->addWidget(chooser_);
        chooser_->show();
    }
    rows_->setVisible(!chooser_);
    // Needs the class name: a plain update() would call this method again without end.
    QWidget::update();
}

void ConnectView::showEvent(QShowEvent* event) {
    PickerPanel::showEvent(event);
    // Only a showing by the program resets the page; restoring a minimised window keeps the open
    // chooser.
    if (event->spontaneous()) return;
    // Both flags are cleared directly, before a single update(). Through the setters, with both
    // set, clearing the local one first would build a phone chooser only to drop it again.
    showLocalCameras_ = false;
    showPhoneCameras_ = false;
    update();
}

}  // namespace velorin::ui
