// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few literal colours of the tool panels: six-digit hexadecimal text read
// as Color::init reads it. Text it cannot read gives mid grey and one log
// line (per call, so a view built once logs once).

#include <QColor>

#include <string_view>

namespace velorin::ui {

QColor hexColour(std::string_view hex);

}  // namespace velorin::ui
