// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/SelectionListPopover.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {
namespace {

// Fills a popover with rows taken from a callback, and builds them anew on each refresh() instead
// of patching them. The constructor stores the callback, sets up the column layout and calls
// refresh(), which drops the old row widgets, asks the callback for the current items and adds
// either one line of empty text or a dot and a painted button per item. buttons_ and dots_ are
// emptied and refilled together and share an index; rowWidgets_ also holds the empty line.
constexpr int kListTop = 4;
constexpr int kListBottom = 8;
constexpr int kRowTop = 4;
constexpr int kDot = 4;
constexpr int kDotLeading = 8;
constexpr int kListRowSpacing = 8;
constexpr int kNameTrailing = 36;
constexpr int kSelectionRowHeight = 22;

// The selection dot: drawn only for the selected item, its place always kept.
class SelectionDot : public QWidget {
public:
    SelectionDot(bool shown, QWidget* parent) : QWidget(parent), shown_(shown) { setFixedSize(kDot, kDot); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!shown_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QD_Color::qd_brand());
        p.drawEllipse(rect());
    }

private:
    bool shown_;
};

}  // namespace

SelectionListPopover::SelectionListPopover(QWidget* anchor, Rows rows, std::function<void()> hidden,
                                           QString emptyText)
    : Popover(anchor, Side::below, std::move(hidden)), rows_(std::move(rows)), emptyText_(std::move(emptyText)) {
    auto* column = new QVBoxLayout(this);
    // Three items give a height of 4 + 3 * (4 + 22) + 8 = 90, as each row brings its own top
    // margin of 4.
    column->setContentsMargins(0, kListTop, 0, kListBottom);
    column->setSpacing(0);
    // Holds the popover at its layout's size hint, so its size follows the rows.
    column->setSizeConstraint(QLayout::SetFixedSize);
    refresh();
}

void SelectionListPopover::refresh() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // deleteLater() waits for the event loop, so a refresh() reached from a row's own click does
    // not destroy the button still handling it. Until then the old row is out of the layout and
    // hidden.
    for (QWidget* row : rowWidgets_) {
        column->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rowWidgets_.clear();
    buttons_.clear();
    dots_.clear();
    const QFont font = ui::font(TextStyle::body);
    // A row's line: the dot's place, then what it shows.
    const auto rowLine = [this, column](bool dot) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(kDotLeading, kRowTop, 0, 0);
        line->setSpacing(kListRowSpacing);
        line->addWidget(new SelectionDot(dot, row), 0, Qt::AlignVCenter);
        column->addWidget(row);
        rowWidgets_.push_back(row);
        return std::pair(row, line);
    };
    std::vector<Row> items = rows_();
    // With neither items nor an empty text no row is made, and emptyLine() stays null.
    if (items.empty() && !emptyText_.isEmpty()) {
        auto [row, line] = rowLine(false);
        auto* text = textLabel(emptyText_, font, QD_Color::qd_white_1(), row);
        text->setFixedHeight(kSelectionRowHeight);
        line->addWidget(text, 0, Qt::AlignVCenter);
        line->addSpacing(kNameTrailing);
        // A child added to a parent already on screen stays hidden until it is shown itself.
        row->show();
    }
    for (Row& item : items) {
        auto [row, line] = rowLine(item.selected);
        // The paint function keeps its own copy, since items ends with this call.
        const QString name = item.name;
        // The row closes the list before it chooses, as a menu's item does.
        auto* button = new QDButton([this, choose = std::move(item.choose)] {
                                        hide();
                                        if (choose) choose();
                                    },
                                    [name, font](QPainter& p, const QRect& r, bool, bool) {
                                        p.setFont(font);
                                        p.setPen(QD_Color::qd_white_1());
                                        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, name);
                                    },
                                    row);
        button->setObjectName(name);
        button->setFixedSize(QFontMetrics(font).horizontalAdvance(name) + 2, kSelectionRowHeight);
        line->addWidget(button, 0, Qt::AlignVCenter);
        line->addSpacing(kNameTrailing);
        line->addStretch(1);
        row->show();
        buttons_.push_back(button);
        dots_.push_back(item.selected);
    }
    // While hidden, as in the constructor, only the rows are built. An open popover takes its new
    // size first, so that place() works with it.
    if (isVisible()) {
        adjustSize();
        place();
    }
}

}  // namespace velorin::ui
