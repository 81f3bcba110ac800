// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The numbers beside the camera settings' labels, shown as they are (not
// localized).
//
// A decimal text is single-precision arithmetic written as the shortest text
// that reads back as the same float, with ".0" added when it is whole
// (saturation 100 shows "100.0", a torch level of 33 "0.33"); an integer text
// has no point (tint 100 shows "150").
#include <string>

namespace velorin {

enum class SettingRow { saturation, brightness, contrast, wbTemperature, wbTint, exposure, torch };

// The text of `row` for the field's value.
std::string settingValueText(SettingRow row, int value);

// The shortest round-trip text of `value`, with ".0" when it is whole.
std::string decimalValueText(float value);

}  // namespace velorin
