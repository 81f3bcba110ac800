// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The adjust panel of the tool column: the camera's colour sliders
// (saturation, brightness, contrast), its light sliders (white-balance
// temperature and tint, exposure, torch level), the torch switch and the
// reset button, each with its value beside its label.
//
// Every slider writes its model field as the person drags (each written value
// is one camera command); the model's announcements redraw the sliders, the
// value texts and the switch without writing anything back. Coming on screen
// (a non-spontaneous show) registers the model's observers, leaving removes
// them.
#include <QLabel>
#include <QWidget>

#include <array>

#include "ui/sliders/ValueSlider.h"
#include "ui/tools/models/SettingToolViewModel.h"
#include "ui/tools/models/SettingValueText.h"
#include "ui/widgets/QDButton.h"
#include "ui/widgets/ToggleSwitch.h"

namespace velorin::ui {

class SettingToolView : public QWidget {
    Q_OBJECT

public:
    SettingToolView(SettingToolViewModel* settingToolVM, ClosedRange<int> bounds = {0, 100},
                    ClosedRange<int> bounds1 = {-50, 100}, QWidget* parent = nullptr);

    SettingToolViewModel* model() const { return settingToolVM_; }
    QDButton* resetButton() const { return reset_; }
    ToggleSwitch* torchSwitch() const { return torchSwitch_; }
    ValueSlider* slider(SettingRow row) const { return rows_[std::size_t(row)].slider; }
    QLabel* valueLabel(SettingRow row) const { return rows_[std::size_t(row)].value; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        ValueSlider* slider = nullptr;
        QLabel* value = nullptr;
    };
    void refreshRow(SettingRow row);
    int valueOf(SettingRow row) const;

    SettingToolViewModel* settingToolVM_;
    QDButton* reset_ = nullptr;
    ToggleSwitch* torchSwitch_ = nullptr;
    std::array<Row, 7> rows_{};
};

}  // namespace velorin::ui
