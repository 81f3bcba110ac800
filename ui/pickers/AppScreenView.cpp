// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/AppScreenView.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHideEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "core/NotificationDefines.h"
#include "platform/notify/NotificationCenter.h"
#include "ui/base/QD_Color.h"
#include "ui/base/TextStyle.h"
#include "ui/pickers/ClearScrollArea.h"
#include "ui/pickers/PickerDrawing.h"
#include "ui/widgets/EscapeCloses.h"
#include "ui/widgets/PictureDraw.h"
#include "ui/widgets/QtImage.h"

namespace velorin::ui {

namespace {

// Shows a grid of clickable thumbnails and keeps it in step with the shared model's list. Showing
// the view hands the model the pixel scale and asks for a refresh, at once or when the window is
// first exposed; the model's signals then add cells or repaint them. A click runs selectItem(),
// which moves the mark, posts the item and closes the window. Hiding empties the list again, so
// the post has to come before the close.
constexpr int kCellWidth = AppScreenViewModel::kCellSize.width();
constexpr int kCellHeight = AppScreenViewModel::kCellSize.height();
constexpr int kNameSpacing = 4;

// A cell: the thumbnail in its rounded picture area (qd_black_3 until there
// is one), outlined in qd_brand while chosen or hovered, the application's
// name under it.
QDButton::Painter cellLabel(AppScreenItemRef item) {
    // The item is read at each painting, so a new picture or mark needs no more than an update()
    // of the cell.
    return [item = std::move(item)](QPainter& painter, const QRect& rect, bool hovered, bool) {
        const QFont body = ui::font(TextStyle::body);
        const QFontMetricsF metrics(body);
        // Leaves room for the name: with a line height of 16, the picture area is 20 shorter than
        // the cell.
        const QRectF area(0, 0, rect.width(), rect.height() - metrics.height() - kNameSpacing);
        // Covering the area when wider than high (cropped), fitted otherwise.
        if (item->backgroundFrame())
            drawPicture(painter, qtImage(item->backgroundFrame()), area,
                        {PictureFit::fillWhenWide, PictureAlign::centre, false, 4});
        else
            fillRounded(painter, area, 4, QD_Color::qd_black_3());
        if (item->capture() || hovered) strokeRounded(painter, area, 4, 2, QD_Color::qd_brand());
        const QString name = metrics.elidedText(QString::fromStdString(item->appName), Qt::ElideRight, rect.width());
        // Centres the shortened name: 60 wide in a cell of 150, it starts at 45.
        drawLine(painter, {(rect.width() - metrics.horizontalAdvance(name)) / 2.0, area.bottom() + kNameSpacing}, name,
                 body, QD_Color::qd_white());
    };
}

}  // namespace

AppScreenView::AppScreenView(std::shared_ptr<AppScreenViewModel> appscreenVM, QString label, QWidget* parent)
    : QWidget(parent), appscreenVM_(std::move(appscreenVM)), label_(std::move(label)) {
    setFixedSize(kWidth, kHeight);
    closeWindowOnEscape(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 26, 0, 0);
    cellsHolder_ = new QWidget;
    auto* holderColumn = new QVBoxLayout(cellsHolder_);
    holderColumn->setContentsMargins(6, 16, 6, 16);
    grid_ = new QGridLayout;
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setVerticalSpacing(8);
    grid_->setHorizontalSpacing(8);
    for (int c = 0; c < kColumns; ++c) grid_->setColumnStretch(c, 1);
    holderColumn->addLayout(grid_);
    holderColumn->addStretch(1);
    auto* scroll = clearScrollArea(cellsHolder_, Qt::ScrollBarAsNeeded, this);
    column->addWidget(scroll);

    connect(appscreenVM_.get(), &AppScreenViewModel::appScreenItemsChanged, this, &AppScreenView::rebuildCells);
    connect(appscreenVM_.get(), &AppScreenViewModel::changed, this, [this] {
        for (auto* cell : cells_) cell->update();
    });
    // The model is shared and may already hold items, for which no signal would come.
    rebuildCells();
}

void AppScreenView::rebuildCells() {
    const auto& items = appscreenVM_->appScreenItems();
    // Items are only ever appended, or the whole list emptied.
    if (items.size() < cells_.size()) {
        // All cells go, even if some items remain; the loop below then builds those anew from
        // index 0.
        for (auto* cell : cells_) {
            grid_->removeWidget(cell);
            cell->hide();
            // A pick can lead here from inside the clicked cell's own action, through the window's
            // closing, hideEvent() and the emptied list, so the cell must outlive this call.
            cell->deleteLater();
        }
        cells_.clear();
    }
    // Existing cells are kept. With 5 cells and 7 items, only indices 5 and 6 are added, in row 1
    // at columns 1 and 2.
    for (std::size_t i = cells_.size(); i < items.size(); ++i) {
        const auto item = items[i];
        auto* cell = new QDButton([this, item] { selectItem(item); }, cellLabel(item), cellsHolder_);
        cell->setFixedSize(kCellWidth, kCellHeight);
        cell->setAccessibleName(label_);
        grid_->addWidget(cell, static_cast<int>(i) / kColumns, static_cast<int>(i) % kColumns, Qt::AlignHCenter);
        cells_.push_back(cell);
    }
}

void AppScreenView::selectItem(const AppScreenItemRef& item) {
    if (!item) return;
    for (const auto& other : appscreenVM_->appScreenItems()) {
        // The picked item itself is passed over by its screenID, so that the toggle below still
        // sees its old mark. One mark at most is set, hence the break.
        if (other->capture() && other->screenID != item->screenID) {
            other->setCapture(false);
            break;
        }
    }
    // A toggle: picking the marked item takes its mark off, and it is posted all the same. The
    // mark changes first, so that receivers of the post see the new state.
    item->setCapture(!item->capture());
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::addScreen, item);
    // As a window of its own the view just hides; inside another window it closes that one.
    if (QWidget* top = window(); top != this) {
        top->close();
    } else {
        hide();
    }
}

void AppScreenView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QD_Color::qd_black_1());
}

void AppScreenView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    // Set before either path to refresh(), so that the refresh finds the scale of this window.
    appscreenVM_->setThumbnailScale(devicePixelRatioF());
    // The window is listed with the others once it is on screen: a window
    // still on its way is refreshed for when it has arrived.
    QWindow* handle = window()->windowHandle();
    if (!handle || handle->isExposed()) {
        appscreenVM_->refresh();
        return;
    }
    refreshWhenExposed_ = true;
    // Installing the same filter again, after an earlier showing that was never exposed, does not
    // make it run twice.
    handle->installEventFilter(this);
}

bool AppScreenView::eventFilter(QObject* watched, QEvent* event) {
    // An expose event is also sent when a window stops being visible, hence the isExposed() test.
    // The flag makes the refresh happen once per showing.
    if (event->type() == QEvent::Expose && refreshWhenExposed_ && watched == window()->windowHandle() &&
        window()->windowHandle()->isExposed()) {
        refreshWhenExposed_ = false;
        watched->removeEventFilter(this);
        appscreenVM_->refresh();
    }
    return QWidget::eventFilter(watched, event);
}

void AppScreenView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // Cancels a refresh still waiting for exposure; a filter left installed then just passes
    // events on.
    refreshWhenExposed_ = false;
    appscreenVM_->setAppScreenItems({});
}

}  // namespace velorin::ui
