// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ground of the camera pickers that lie over the preview: the panel's
// whole rectangle filled with qd_black, its corners rounded with radius 10.

#include <QWidget>

namespace velorin::ui {

class PickerPanel : public QWidget {
    Q_OBJECT
public:
    explicit PickerPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velorin::ui
