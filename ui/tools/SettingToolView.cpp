// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/SettingToolView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/tools/GradientValueSlider.h"
#include "ui/tools/IntValueSlider.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

namespace {

// Builds the settings panel row by row and keeps it in step with its view model. The constructor's
// addRow makes the label, value text and slider of a setting and files the last two in rows_ under
// the row's enum value. An edit travels from the slider through its binding to a model setter; the
// model's change signal then comes back to refreshRow, which reads the value again through
// valueOf. Showing and hiding the panel switch the model's observers on and off.
constexpr int kLeading = 16;
constexpr int kTrailing = 16;

// What sets one row apart: its setting, the localized-string key of its label, and the two end
// colours of its slider's gradient as hexadecimal text.
struct RowLook {
    SettingRow row;
    const char* key;
    const char* leading;
    const char* trailing;
};

// A layout's item with a margin on its trailing side only.
QHBoxLayout* trailingPadded(int trailing) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, trailing, 0);
    line->setSpacing(6);
    return line;
}

}  // namespace

SettingToolView::SettingToolView(SettingToolViewModel* settingToolVM, ClosedRange<int> bounds, ClosedRange<int> bounds1,
                                 QWidget* parent)
    : QWidget(parent), settingToolVM_(settingToolVM) {
    const QFont body = ui::font(TextStyle::body);
    auto* column = new QVBoxLayout(this);
    // Only the leading margin belongs to the column. Each line brings its own trailing margin
    // through trailingPadded, so a line added without that helper runs to the panel's right edge.
    column->setContentsMargins(kLeading, 0, 0, 0);
    column->setSpacing(6);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // Header: the title and the reset button.
    auto* header = trailingPadded(kTrailing);
    // This replaces all four margins set by the helper, so the trailing one has to be given again
    // beside the vertical space.
    header->setContentsMargins(0, 16, kTrailing, 8);
    header->addWidget(textLabel(Resources::text("camera_setting_title"), body, QD_Color::qd_white(), this));
    header->addStretch(1);
    const QString resetText = Resources::text("setting_reset");
    // The paint callback runs long after the constructor has returned, so the text and font are
    // captured by value.
    reset_ = new QDButton([this] { settingToolVM_->reset(); },
                          [resetText, body](QPainter& painter, const QRect& rect, bool hovered, bool) {
                              painter.setFont(body);
                              painter.setPen(hovered ? QD_Color::qd_brand_1() : QD_Color::qd_brand());
                              painter.drawText(rect, Qt::AlignCenter, resetText);
                          },
                          this);
    // The button paints its own text, so its size is taken from the font's metrics. The extra 4
    // leaves 2 pixels on each side of the centred text.
    reset_->setFixedSize(QFontMetrics(body).size(Qt::TextSingleLine, resetText) + QSize(4, 4));
    header->addWidget(reset_);
    column->addLayout(header);

    auto sectionTitle = [&](const char* key, int below) {
        auto* title = textLabel(Resources::text(key), body, QD_Color::qd_white_1(), this);
        title->setContentsMargins(0, 0, 0, below);
        return title;
    };
    auto addRow = [&](const RowLook& look, ClosedRange<int> range) {
        // The enum value is the index, so SettingRow's values must stay within the seven slots of
        // rows_.
        Row& row = rows_[std::size_t(look.row)];
        auto* labels = trailingPadded(kTrailing);
        labels->addWidget(textLabel(Resources::text(look.key), body, QD_Color::qd_white(), this));
        row.value = textLabel(QString(), body, QD_Color::qd_white(), this);
        if (look.row == SettingRow::torch) {
            // The torch row: its value right after the label, then the switch.
            labels->addWidget(row.value);
            labels->addStretch(1);
            torchSwitch_ = new ToggleSwitch(this);
            torchSwitch_->setChecked(settingToolVM_->openTorch());
            // The state is set before this connection is made, and `clicked` is used because it
            // reports a person's click and not setChecked. The model's own changes therefore never
            // toggle the torch again.
            connect(torchSwitch_, &QAbstractButton::clicked, this, [this] { settingToolVM_->toggleOpenTorch(); });
            labels->addWidget(torchSwitch_);
        } else {
            labels->addStretch(1);
            labels->addWidget(row.value);
        }
        column->addLayout(labels);
        // `look` refers to an element of an array local to the constructor, while the binding
        // lives as long as the slider, so the row is copied out for capture.
        const SettingRow which = look.row;
        // Reading and writing each pick the model field by row. Neither switch has a default, so a
        // new SettingRow needs a case both here and in valueOf; without them its slider would read
        // 0 and write nothing.
        Binding<int> binding{[this, which] { return valueOf(which); },
                             [this, which](const int& value) {
                                 switch (which) {
                                 case SettingRow::saturation:
                                     settingToolVM_->setSaturation(value);
                                     break;
                                 case SettingRow::brightness:
                                     settingToolVM_->setBrightness(value);
                                     break;
                                 case SettingRow::contrast:
                                     settingToolVM_->setContrast(value);
                                     break;
                                 case SettingRow::wbTemperature:
                                     settingToolVM_->setWbTemperature(value);
                                     break;
                                 case SettingRow::wbTint:
                                     settingToolVM_->setWbTint(value);
                                     break;
                                 case SettingRow::exposure:
                                     settingToolVM_->setExposure(value);
                                     break;
                                 case SettingRow::torch:
                                     settingToolVM_->setTorch(value);
                                     break;
                                 }
                             }};
        // The empty callback means that no editing reports are wanted: the binding's setter alone
        // carries a drag to the model.
        row.slider =
            gradientValueSlider(intValueSlider(std::move(binding), range, 1, {}, this), look.leading, look.trailing);
        auto* sliderLine = trailingPadded(kTrailing);
        sliderLine->addWidget(row.slider);
        column->addLayout(sliderLine);
        // The value label was created empty, so this gives it its first text. It comes last
        // because it uses both widgets of the row.
        refreshRow(look.row);
    };

    column->addWidget(sectionTitle("setting_color", 2));
    const RowLook colourRows[] = {{SettingRow::saturation, "saturation", "006A9D", "7DD5FF"},
                                  {SettingRow::brightness, "brigthness", "282828", "FFFFFF"},
                                  {SettingRow::contrast, "contrast", "1F1F1F", "F4F4F4"}};
    // Contrast alone takes the second bounds. With the defaults it runs from -50 to 100 while the
    // other rows run from 0 to 100.
    for (const auto& look : colourRows) addRow(look, look.row == SettingRow::contrast ? bounds1 : bounds);

    // The light title, with the note that these settings reach phones only.
    auto* light = new QHBoxLayout;
    light->setContentsMargins(0, 4, 0, 2);
    light->setSpacing(0);
    // The title and the note use different fonts, so they are aligned on their baselines to read
    // as one line.
    light->addWidget(textLabel(Resources::text("setting_light"), body, QD_Color::qd_white_1(), this), 0,
                     Qt::AlignBaseline);
    light->addSpacing(4);
    // The note's own font is not shipped: the application font at 10 stands in.
    light->addWidget(textLabel(Resources::text("camera_setting_limit"), systemFont(10), QD_Color::qd_white_1(), this),
                     0, Qt::AlignBaseline);
    light->addStretch(1);
    column->addLayout(light);
    const RowLook lightRows[] = {{SettingRow::wbTemperature, "wb_temperature", "3948C8", "B44100"},
                                 {SettingRow::wbTint, "wb_tint", "597278", "EBFBFF"},
                                 {SettingRow::exposure, "exposure", "272727", "FFFFFF"},
                                 {SettingRow::torch, "flash_brightness", "597278", "EBFBFF"}};
    for (const auto& look : lightRows) addRow(look, bounds);
    column->addStretch(1);

    // The model's announcements redraw; they never write back.
    auto follow = [this](auto signal, SettingRow row) {
        // With the panel as context object, the connection ends when the panel is destroyed, so
        // the lambda cannot run on a dead `this`.
        connect(settingToolVM_, signal, this, [this, row] { refreshRow(row); });
    };
    follow(&SettingToolViewModel::saturationChanged, SettingRow::saturation);
    follow(&SettingToolViewModel::brightnessChanged, SettingRow::brightness);
    follow(&SettingToolViewModel::contrastChanged, SettingRow::contrast);
    follow(&SettingToolViewModel::wbTemperatureChanged, SettingRow::wbTemperature);
    follow(&SettingToolViewModel::wbTintChanged, SettingRow::wbTint);
    follow(&SettingToolViewModel::exposureChanged, SettingRow::exposure);
    follow(&SettingToolViewModel::torchChanged, SettingRow::torch);
    connect(settingToolVM_, &SettingToolViewModel::openTorchChanged, this, [this] {
        // setChecked emits `toggled` when the state changes; the blocker keeps a change that came
        // from the model from looking like one made at the switch.
        const QSignalBlocker quiet(torchSwitch_);
        torchSwitch_->setChecked(settingToolVM_->openTorch());
    });
}

// The single read path for a row: both the slider's binding and the value text use it, so the two
// show the same number.
int SettingToolView::valueOf(SettingRow row) const {
    switch (row) {
    case SettingRow::saturation:
        return settingToolVM_->saturation();
    case SettingRow::brightness:
        return settingToolVM_->brightness();
    case SettingRow::contrast:
        return settingToolVM_->contrast();
    case SettingRow::wbTemperature:
        return settingToolVM_->wbTemperature();
    case SettingRow::wbTint:
        return settingToolVM_->wbTint();
    case SettingRow::exposure:
        return settingToolVM_->exposure();
    case SettingRow::torch:
        return settingToolVM_->torch();
    }
    // Reached only by a value that matches no case above.
    return 0;
}

void SettingToolView::refreshRow(SettingRow row) {
    const Row& r = rows_[std::size_t(row)];
    // Slots start out null, so refreshing a row that has not been built does nothing. The slider
    // gets only a repaint, since its number comes from its binding.
    if (r.value) r.value->setText(QString::fromStdString(settingValueText(row, valueOf(row))));
    if (r.slider) r.slider->update();
}

void SettingToolView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Skipping them here and in hideEvent keeps registration paired with the
    // application's own showing and hiding.
    if (!event->spontaneous()) settingToolVM_->addObservers();
}

void SettingToolView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) settingToolVM_->removeObservers();
}

}  // namespace velorin::ui
