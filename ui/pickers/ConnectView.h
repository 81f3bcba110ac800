// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The connect panel over the preview: a title and two rows, a phone camera
// and a local camera. A row puts its chooser in the rows' place, each opening
// with a new list model; the chooser's back button or a pick brings the rows
// back. Every time the panel comes on screen it shows the rows.

#include <QPointer>

#include "ui/pickers/PickerPanel.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {

class ConnectView : public PickerPanel {
    Q_OBJECT
public:
    static constexpr int kRowWidth = 478;
    static constexpr int kRowHeight = 84;

    explicit ConnectView(QWidget* parent = nullptr);

    bool showLocalCameras() const { return showLocalCameras_; }
    bool showPhoneCameras() const { return showPhoneCameras_; }
    void setShowLocalCameras(bool show);
    void setShowPhoneCameras(bool show);

    QDButton* phoneRow() const { return phoneRow_; }
    QDButton* localRow() const { return localRow_; }
    QWidget* rows() const { return rows_; }
    // The chooser in the rows' place, or null.
    QWidget* chooser() const { return chooser_; }

    QSize sizeHint() const override { return {788, 458}; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();

    bool showLocalCameras_ = false;
    bool showPhoneCameras_ = false;
    QWidget* rows_ = nullptr;
    QDButton* phoneRow_ = nullptr;
    QDButton* localRow_ = nullptr;
    QPointer<QWidget> chooser_;
};

}  // namespace velorin::ui
