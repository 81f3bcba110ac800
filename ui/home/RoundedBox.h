// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A container drawn as a rounded rectangle: filled with one colour, or its
// outline stroked 1 point wide (the stroke lies inside the widget).

#include <QColor>
#include <QWidget>

namespace velorin::ui {

class RoundedBox : public QWidget {
public:
    enum class Style { fill, outline };

    RoundedBox(Style style, const QColor& colour, qreal radius, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    QColor colour_;
    qreal radius_;
};

}  // namespace velorin::ui
