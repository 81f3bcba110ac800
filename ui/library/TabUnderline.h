// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line under the chosen tab: a qd_brand bar 2.5 points high with rounded
// ends, its centre at the given offset from this strip's centre.

#include <QWidget>

namespace velorin::ui {

class TabUnderline : public QWidget {
    Q_OBJECT

public:
    explicit TabUnderline(QWidget* parent = nullptr);

    void place(qreal offsetFromCentre, qreal width);
    qreal offset() const { return offset_; }
    qreal barWidth() const { return width_; }
    // The bar's rectangle in this widget.
    QRectF barRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal offset_ = 0;
    qreal width_ = 0;
};

}  // namespace velorin::ui
