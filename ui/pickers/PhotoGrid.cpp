// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/PhotoGrid.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "ui/base/QD_Color.h"
#include "ui/base/TextStyle.h"
#include "ui/pickers/RemoteThumbnails.h"
#include "ui/pickers/models/WebBackgroundViewModel.h"
#include "ui/widgets/LinkNotice.h"

namespace velorin::ui {
namespace {

// Paints the model's photos as a grid of three columns on a single widget, and asks for further
// results as the user scrolls. refresh() takes over a changed list, adapts the height and ends in
// setViewport(), which tracks the cells in view and starts the search for the next page when the
// last one appears. Painting and clicks both take their geometry from cellRect() and authorRect(),
// so a change there moves the picture and its click area together.
constexpr int kColumns = 3;
constexpr int kPortrait = 24;
constexpr int kAuthorInset = 8;
constexpr int kNameGap = 4;

QString nameOf(const BackgroundItemUser& user) {
    return user.userName ? QString::fromStdString(*user.userName) : QString();
}

}  // namespace

PhotoGrid::PhotoGrid(WebBackgroundViewModel& model, RemoteThumbnails& thumbnails, QWidget* parent)
    : QWidget(parent),
      openUrl([this](const std::string& url, QRect area) {
          LinkNotice::openLink(this, url, area);
          return true;
      }),
      model_(model),
      thumbnails_(thumbnails) {
    setFixedWidth(kWidth);
    connect(&thumbnails_, &RemoteThumbnails::loaded, this, &PhotoGrid::pictureLoaded);
    refresh();
}

void PhotoGrid::pictureLoaded(const QString& url) {
    // Only the cells showing that picture (a photo's preview or its
    // photographer's portrait) are painted again.
    const std::string address = url.toStdString();
    const auto& items = model_.bgItems();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const auto& item = *items[i];
        if (item.thumbnailUrl == address || (item.user && item.user->headUrl == address)) update(cellRect(i));
    }
}

// Spacing lies between rows only, so one is taken off; the lower bound keeps an empty grid at 0
// instead of a negative height.
QSize PhotoGrid::sizeHint() const { return {kWidth, std::max(0, rows_ * (kCellHeight + kRowSpacing) - kRowSpacing)}; }

void PhotoGrid::refresh() {
    const int count = static_cast<int>(model_.bgItems().size());
    // Rounds up: 6 photos give 8 / 3 = 2 rows, 7 give 9 / 3 = 3.
    const int rows = (count + kColumns - 1) / kColumns;
    if (rows != rows_) {
        rows_ = rows;
        setFixedHeight(sizeHint().height());
    }
    // A list that shrank (a new search) brings its cells into view anew.
    for (auto it = inView_.begin(); it != inView_.end();) it = *it >= count ? inView_.erase(it) : std::next(it);
    update();
    // New entries can land in the visible area without any scrolling, so the last viewport is
    // evaluated again.
    setViewport(viewport_);
}

// Cells fill row by row, each centred in its column: index 4 is column 1 of row 1, both counted
// from 0.
QRect PhotoGrid::cellRect(int index) const {
    const double column = (kWidth - (kColumns - 1) * kColumnSpacing) / double(kColumns);
    const int c = index % kColumns, r = index / kColumns;
    const int x = static_cast<int>(c * (column + kColumnSpacing) + (column - kCellWidth) / 2);
    return {x, r * (kCellHeight + kRowSpacing), kCellWidth, kCellHeight};
}

// The photographer's strip at the bottom of a cell, as wide as its content. It is empty for an
// index out of range or when there is neither portrait nor name, and callers rely on that to draw
// nothing and catch no click.
QRect PhotoGrid::authorRect(int index) const {
    const auto& items = model_.bgItems();
    if (index < 0 || index >= static_cast<int>(items.size())) return {};
    const auto& user = *items[index]->user;
    int width = 0;
    if (user.headUrl) width += kPortrait;
    if (user.userName) {
        // The gap belongs between portrait and name: both together take 24 + 4 plus the text, a
        // name alone just the text.
        if (width) width += kNameGap;
        width += QFontMetrics(ui::font(TextStyle::body)).horizontalAdvance(nameOf(user));
    }
    if (!width) return {};
    const QRect cell = cellRect(index);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. The width is capped to
    // leave the inset on both sides.
    return {cell.left() + kAuthorInset, cell.bottom() + 1 - kAuthorInset - kPortrait,
            std::min(width, kCellWidth - 2 * kAuthorInset), kPortrait};
}

void PhotoGrid::setViewport(const QRect& visible) {
    viewport_ = visible;
    const auto& items = model_.bgItems();
    const int count = static_cast<int>(items.size());
    QSet<int> now;
    for (int i = 0; i < count; ++i)
        if (items[i]->thumbnailUrl && cellRect(i).intersects(visible)) now.insert(i);
    // Only the step from out of view to in view counts, so scrolling about with the last photo
    // visible does not ask again. For an empty list the index is -1, which is never in the set.
    const bool lastCame = now.contains(count - 1) && !inView_.contains(count - 1);
    // Stored before the search starts, so a refresh that it triggers compares with the current
    // cells.
    inView_ = std::move(now);
    // The photo button of the last entry came into view.
    if (lastCame && !model_.quering()) {
        model_.searchPage += 1;
        model_.search();
    }
}

void PhotoGrid::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto& items = model_.bgItems();
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        // paintCell() reads the thumbnail address unchecked, so entries without one must be
        // skipped here.
        if (!items[i]->thumbnailUrl || !cellRect(i).intersects(event->rect())) continue;
        paintCell(p, i, *items[i]);
    }
}

void PhotoGrid::paintCell(QPainter& p, int index, const OnlineBackgroundItem& photo) {
    const QRect cell = cellRect(index);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(cell), 4, 4);
    const QImage preview = thumbnails_.image(*photo.thumbnailUrl, cell.size());
    // Until the picture is there a plain fill takes its place; pictureLoaded() has the cell
    // painted again.
    if (preview.isNull()) {
        p.fillPath(shape, QD_Color::qd_black_3());
    } else {
        // The clip must not outlast the picture, or it would also cut what is painted after it.
        p.save();
        p.setClipPath(shape);
        p.drawImage(cell, preview);
        p.restore();
    }
    if (photo.progress() > 0) {
        QColor bar = QD_Color::qd_brand();
        bar.setAlphaF(0.8);
        p.fillRect(QRectF(cell.left(), cell.top(), std::min(photo.progress(), 100.0), kCellHeight), bar);
    }
    const auto& user = *photo.user;
    const QRect author = authorRect(index);
    if (author.isNull()) return;
    int x = author.left();
    if (user.headUrl) {
        const QRect portrait(x, author.top(), kPortrait, kPortrait);
        QPainterPath round;
        round.addEllipse(QRectF(portrait));
        const QImage head = thumbnails_.image(*user.headUrl, portrait.size());
        if (head.isNull()) {
            p.fillPath(round, QD_Color::qd_black_3());
        } else {
            p.save();
            p.setClipPath(round);
            p.drawImage(portrait, head);
            p.restore();
        }
        // The name starts 24 + 4 = 28 pixels in after a portrait, matching the width that
        // authorRect() measured.
        x += kPortrait + kNameGap;
    }
    if (user.userName) {
        p.setPen(QD_Color::qd_white());
        p.setFont(ui::font(TextStyle::body));
        // The name gets what is left of the strip, and is elided when authorRect() had to cap the
        // width.
        const QRect name(x, author.top(), author.right() + 1 - x, kPortrait);
        p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(nameOf(user), Qt::ElideRight, name.width()));
    }
}

int PhotoGrid::cellAt(QPoint point) const {
    const int count = static_cast<int>(model_.bgItems().size());
    // The division drops the remainder before multiplying: a point in row 2 starts at index 6, so
    // at most three cells are tested. A point above the grid starts at 0, and one in the spacing
    // matches no cell.
    const int first = std::max(0, point.y() / (kCellHeight + kRowSpacing) * kColumns);
    for (int i = first; i < std::min(count, first + kColumns); ++i)
        if (cellRect(i).contains(point)) return i;
    return -1;
}

void PhotoGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    const int index = cellAt(point);
    if (index < 0) return;
    const auto photo = model_.bgItems()[index];
    // The strip lies inside the cell, so it is tested first. A click on it never starts a
    // download, even when the photographer has no valid link.
    if (authorRect(index).contains(point)) {
        const auto& html = photo->user->html;
        if (html && QUrl(QString::fromStdString(*html), QUrl::StrictMode).isValid() && openUrl)
            openUrl(*html, authorRect(index));
        return;
    }
    // An entry without a thumbnail is not painted, so a click on its place does nothing.
    if (photo->thumbnailUrl) model_.download(photo);
}

}  // namespace velorin::ui
