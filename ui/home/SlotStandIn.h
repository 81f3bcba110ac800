// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a slot of the home view shows until its view is built: a rounded
// qd_black_2 panel with the slot's name, at the size the view will have.

#include <QSize>
#include <QString>
#include <QWidget>

namespace velorin::ui {

class SlotStandIn : public QWidget {
    Q_OBJECT

public:
    // `name` identifies the slot (tests find stand-ins by it); `size` empty
    // lets the layout size it.
    SlotStandIn(QString name, QSize size, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QSize size_;
};

}  // namespace velorin::ui
