// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A number with its unit: 12 px, 1.5 s, 40 %. The unit is whatever the owner
// names units by (an enum, a symbol); two measurements compare equal when
// both their number and their unit do. Nothing here converts between units.

namespace velorin::ui {

template <class Unit>
struct Measurement {
    double value = 0;
    Unit unit{};
    bool operator==(const Measurement&) const = default;
};

}  // namespace velorin::ui
