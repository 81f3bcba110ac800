// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A notice over one edge of the preview: a rounded qd_black_2 box with the
// warning colour (or the one it is given) down its left side, as wide as the preview allows up to its
// bound and 16 points in from that edge and the sides, following the preview
// when it moves or changes size. It lies in the preview's parent, so it stays
// above the preview's own layers. Its words are text(), a wrapping label
// that takes the row's free width; what else it holds goes into row() after it.
//
// Notices shown over the same edge of the same preview never cover one
// another: they lie one after the other from that edge, 8 points apart, the
// one shown first nearest the edge; when one goes, those after it move up to
// its place.

#include <QColor>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;

namespace velorin::ui {

class PreviewNotice : public QWidget {
    Q_OBJECT

public:
    enum class Edge { top, bottom };

    PreviewNotice(QWidget* over, Edge edge, int maxWidth);

    QHBoxLayout* row() const { return row_; }
    QLabel* text() const { return text_; }
    // The colour down its left side.
    void setStripe(const QColor& colour);
    const QColor& stripe() const { return stripe_; }

protected:
    // Shows it in front of the preview's layers, after the notices of its
    // edge already shown, or hides it.
    void showNotice(bool shown);
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The notices over the same edge of the same preview, this one among
    // them, in their parent's order (which raising on showing keeps).
    std::vector<PreviewNotice*> edgeNotices() const;
    QSize sizeOver(const QRect& area) const;
    void place();

    QWidget* over_;
    Edge edge_;
    int maxWidth_;
    QHBoxLayout* row_;
    QLabel* text_;
    QColor stripe_;
};

}  // namespace velorin::ui
