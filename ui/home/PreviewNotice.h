// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A notice over one edge of the preview: a rounded qd_black_2 box with the
// warning colour down its left side, as wide as the preview allows up to its
// bound and 16 points in from that edge and the sides, following the preview
// when it moves or changes size. It lies in the preview's parent, so it stays
// above the preview's own layers. What it says goes into row().

#include <QWidget>

class QHBoxLayout;

namespace velorin::ui {

class PreviewNotice : public QWidget {
    Q_OBJECT

public:
    enum class Edge { top, bottom };

    PreviewNotice(QWidget* over, Edge edge, int maxWidth);

    QHBoxLayout* row() const { return row_; }

protected:
    // Shows it in front of the preview's layers, or hides it.
    void showNotice(bool shown);
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* over_;
    Edge edge_;
    int maxWidth_;
    QHBoxLayout* row_;
};

}  // namespace velorin::ui
