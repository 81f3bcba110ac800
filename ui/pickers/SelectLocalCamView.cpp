// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/SelectLocalCamView.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/pickers/BackButton.h"
#include "ui/pickers/ClearScrollArea.h"
#include "ui/pickers/PickerDrawing.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

namespace {

// Builds the chooser's frame once and refills its grid whenever the camera list changes. The
// constructor connects the model's signal to rebuildCells() and calls it once for the list as it
// stands; coming on screen refreshes the model, whose signal leads back to the same method. A
// click on a cell selects its item and then closes the chooser through the binding. Cells are
// replaced, not updated, so a pointer taken from cells() is good only until the next rebuild.
constexpr int kNameTop = 10;

// A cell: the picture on a qd_brand frame that shows while hovered, the
// name under it.
QDButton::Painter cellLabel(const LocalCameraItem& item) {
    // Name and picture key are copied out here, with a missing one read as empty, so the painter
    // does not depend on the item later.
    const QString name = QString::fromStdString(item.cameraName.value_or(std::string()));
    const std::string asset = item.thumbnailUrl.value_or(std::string());
    return [name, asset](QPainter& painter, const QRect& rect, bool hovered, bool) {
        // A cell can be wider than its picture because of a long name; the frame is centred in it.
        // At 170 wide it starts at (170 - 114) / 2 = 28.
        const QRectF frame((rect.width() - SelectLocalCamView::kCellWidth) / 2.0, 0, SelectLocalCamView::kCellWidth,
                           SelectLocalCamView::kCellHeight);
        if (hovered) fillRounded(painter, frame, 4, QD_Color::qd_brand());
        // Leaves a border of 2 for the hover colour: 114 x 66 shrinks to 110 x 62.
        const QRectF picture = frame.adjusted(2, 2, -2, -2);
        // Stretched to the cell, whatever its own proportions.
        const QPixmap image = Resources::asset(asset, picture.size().toSize());
        // The clip to the rounded picture must end before the name is drawn, as the name lies
        // below the picture and would be cut away.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(picture, 4, 4);
        painter.setClipPath(clip);
        painter.drawPixmap(picture, image, QRectF(QPointF(0, 0), image.size()));
        painter.restore();
        const QFont body = ui::font(TextStyle::body);
        const QFontMetricsF metrics(body);
        const QString shown = metrics.elidedText(name, Qt::ElideRight, rect.width());
        const qreal width = metrics.horizontalAdvance(shown);
        drawLine(painter, {(rect.width() - width) / 2.0, SelectLocalCamView::kCellHeight + kNameTop}, shown, body,
                 hovered ? QD_Color::qd_white() : QD_Color::qd_white_1());
    };
}

}  // namespace

// No item gives 1, three give 3 and nine give 4. The lower bound also keeps rebuildCells() from
// dividing by zero.
int SelectLocalCamView::columnCount(std::size_t items) { return static_cast<int>(std::clamp<std::size_t>(items, 1, 4)); }

SelectLocalCamView::SelectLocalCamView(std::shared_ptr<LocalCamViewModel> localCamVM, Binding<bool> isPresented,
                                       QWidget* parent)
    : PickerPanel(parent), localCamVM_(std::move(localCamVM)), isPresented_(std::move(isPresented)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(32, 0, 0, 0);
    back_ = ui::backButton([this] { isPresented_.set(false); }, this);
    top->addWidget(back_);
    top->addStretch(1);
    column->addLayout(top);
    column->addWidget(textLabel(Resources::text("select_local_cam_2_title"), ui::font(TextStyle::title, QFont::Bold),
                                QD_Color::qd_white(), this),
                      0, Qt::AlignHCenter);
    column->addSpacing(36);
    cellsHolder_ = new QWidget;
    auto* holderColumn = new QVBoxLayout(cellsHolder_);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    grid_ = new QGridLayout;
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(8);
    holderColumn->addLayout(grid_);
    notFound_ = new QWidget(cellsHolder_);
    notFound_->setObjectName(QStringLiteral("noLocalCamera"));
    auto* notFoundColumn = new QVBoxLayout(notFound_);
    notFoundColumn->setContentsMargins(80, 24, 80, 0);
    notFoundColumn->setSpacing(0);
    notFoundColumn->addWidget(imageLabel(Resources::asset("im_camera_noiphone"), notFound_),
                              0, Qt::AlignHCenter);
    notFoundColumn->addSpacing(24);
    auto* notFoundText = textLabel(Resources::text("not_found_local_camera"), ui::font(TextStyle::body),
                                   QD_Color::qd_white(), notFound_);
    notFoundText->setWordWrap(true);
    notFoundText->setAlignment(Qt::AlignHCenter);
    notFoundColumn->addWidget(notFoundText);
    holderColumn->addWidget(notFound_);
    holderColumn->addStretch(1);
    auto* scroll = clearScrollArea(cellsHolder_, Qt::ScrollBarAlwaysOff, this);
    column->addWidget(scroll, 1);
    // The signal reports later changes only, so the cells for the present list are built by the
    // direct call that follows.
    connect(localCamVM_.get(), &LocalCamViewModel::localCamerasChanged, this, &SelectLocalCamView::rebuildCells);
    rebuildCells();
}

void SelectLocalCamView::rebuildCells() {
    for (auto* cell : cells_) {
        grid_->removeWidget(cell);
        cell->hide();
        // Deleted later rather than here, because a rebuild can start inside a cell's own click,
        // when select() changes the list, and that button's action is still running.
        cell->deleteLater();
    }
    cells_.clear();
    // A QGridLayout does not drop columns once used. Going from four cameras to two, the old
    // stretches would keep half the width for two empty columns.
    for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, 0);
    const auto& items = localCamVM_->localCameras();
    const int columns = columnCount(items.size());
    // Flexible columns: each takes an equal share of the width.
    for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
    const QFontMetricsF metrics(ui::font(TextStyle::body));
    // Picture, gap and one line of text, rounded up to whole points: a line of 17.2 gives 66 + 10
    // + 18 = 94.
    const int height = kCellHeight + kNameTop + qCeil(metrics.height());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto item = items[i];
        // The action holds its own copy of `item`, not an index, so it does not depend on the list
        // keeping its order. Closing comes last, after the selection is made.
        auto* cell = new QDButton(
            [this, item] {
                item->select();
                isPresented_.set(false);
            },
            cellLabel(*item), cellsHolder_);
        const int nameWidth = qCeil(metrics.horizontalAdvance(QString::fromStdString(item->cameraName.value_or(""))));
        // The cell follows the name's width within bounds: 90 gives 114, 140 stays 140, and 200
        // gives 170, where the painter elides the name.
        cell->setFixedSize(std::clamp(nameWidth, kCellWidth, 170), height);
        cell->setAccessibleName(QString::fromStdString(item->cameraName.value_or(std::string())));
        // Fills row by row: with four columns, the sixth camera (index 5) lands in row 1, column
        // 1.
        grid_->addWidget(cell, static_cast<int>(i) / columns, static_cast<int>(i) % columns, Qt::AlignHCenter);
        cells_.push_back(cell);
    }
    notFound_->setVisible(items.empty());
}

// Shows that come from the window system, such as a restored window, do not refresh the list.
void SelectLocalCamView::showEvent(QShowEvent* event) {
    PickerPanel::showEvent(event);
    if (!event->spontaneous()) localCamVM_->refresh();
}

}  // namespace velorin::ui
