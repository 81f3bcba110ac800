// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lazy two-column grid of the tool panels: one widget that lays out its
// cells (a fixed cell size centred in flexible columns, rows 4 apart), paints
// only the cells in the region being repainted, and acts as a borderless
// button for each cell: it follows which cell, and which part of it, is under
// the pointer, and reports a click (press and release on the same part).
//
// A cell may have one smaller part of its own on top (a close mark, an inner
// picture button); the part a press lands on is the one that takes the click.
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>

namespace velorin::ui {

class CellGrid : public QWidget {
    Q_OBJECT

public:
    enum class Part { cell, inner };
    struct CellState {
        bool hovered = false;       // the pointer is over the cell and not over its inner part
        bool innerHovered = false;  // the pointer is over the inner part
    };
    using Painter = std::function<void(QPainter& painter, int index, const QRectF& cell, const CellState& state)>;
    // The inner part of a cell as the cell stands now, if it has one that takes clicks.
    using InnerPart = std::function<std::optional<QRectF>(int index, const QRectF& cell)>;
    using Clicked = std::function<void(int index, Part part)>;
    // The pointer entered (true) or left (false) a cell.
    using Hovered = std::function<void(int index, bool inside)>;

    CellGrid(QSize cell, Painter painter, QWidget* parent = nullptr);

    void setInnerPart(InnerPart inner) { inner_ = std::move(inner); }
    void setClicked(Clicked clicked) { clicked_ = std::move(clicked); }
    void setHovered(Hovered hovered) { hovered_ = std::move(hovered); }

    // How many cells there are; repaints the whole grid.
    void setCount(int count);
    int count() const { return count_; }
    // Repaints one cell only.
    void updateCell(int index);
    QRectF cellRect(int index) const;
    // The cell under `point`, if any.
    std::optional<int> cellAt(QPointF point) const;
    // The cells that a repaint of `region` draws.
    std::vector<int> cellsIn(const QRect& region) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kColumns = 2;
    static constexpr int kColumnSpacing = 8;
    static constexpr int kRowSpacing = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Spot {
        int index;
        Part part;
        bool operator==(const Spot&) const = default;
    };
    std::optional<Spot> spotAt(QPointF point) const;
    void setHover(std::optional<Spot> spot);

    QSize cell_;
    Painter painter_;
    InnerPart inner_;
    Clicked clicked_;
    Hovered hovered_;
    int count_ = 0;
    std::optional<Spot> hover_;
    std::optional<Spot> press_;
};

// The panels' scrolling part: a vertical scroll area without a frame or a
// backdrop of its own, its content stacked in `inner`.
struct GridScroll {
    QScrollArea* scroll;
    QWidget* content;
    QVBoxLayout* inner;
};
GridScroll makeGridScroll(QWidget* parent);

}  // namespace velorin::ui
