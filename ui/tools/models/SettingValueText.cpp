// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/models/SettingValueText.h"

#include <charconv>
#include <cmath>

#include "ui/tools/models/SettingToolViewModel.h"

namespace velorin {

// Turns a setting's raw integer into the number beside its label: settingValueText picks the scale
// for the row, and the fractional rows pass through decimalValueText, which formats with
// std::to_chars.
std::string decimalValueText(float value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) return "0.0";
    std::string out(text, end);
    // Whole and finite: the shortest text has no point (nor exponent for the
    // panel's ranges), so one is added.
    if (std::isfinite(value) && value == std::trunc(value) && out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::string settingValueText(SettingRow row, int value) {
    const float v = static_cast<float>(value);
    switch (row) {
    case SettingRow::saturation:
        // 50 is the midpoint and gives "0.0"; 0 gives "-100.0" and 75 gives "50.0".
        return decimalValueText((v - 50.0f) * 2.0f);
    case SettingRow::brightness:
        return decimalValueText((v - 50.0f) * 3.0f);
    case SettingRow::contrast:
        return decimalValueText(v);
    case SettingRow::wbTemperature:
        return SettingToolViewModel::wbTemperatureText(value);
    case SettingRow::wbTint:
        // Widened to 64 bits before the arithmetic, so no int can overflow it; 0 gives "-150".
        return std::to_string((int64_t{value} - 50) * 3);
    case SettingRow::exposure:
        return std::to_string(value);
    case SettingRow::torch:
        return decimalValueText(v / 100.0f);
    }
    // Reached only when `row` holds none of the enumerators.
    return {};
}

}  // namespace velorin
