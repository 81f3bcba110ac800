// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the chroma-key board shows, kept by the home view for its whole life:
// the hue range (fractions of the circle, lower <= upper) and the two angles
// of the ring's radius lines in radians. The board reads and writes them
// here, so a board made anew (the chip closed and opened again) shows the
// range and angles that the key uses, not the initial ones.
//
// Until the first edit the range is 0.3...0.4 and the angles are 0.3 and 0.4
// of a turn.
#include <QObject>

#include "home/Published.h"

namespace velorin {

struct HueRange {
    double lower = 0.3;
    double upper = 0.4;
    bool operator==(const HueRange&) const = default;
};

class HueRangeState : public QObject {
    Q_OBJECT

public:
    VELORIN_PUBLISHED(HueRange, range, setRange);
    VELORIN_PUBLISHED(float, from_angle, setFrom_angle) = 1.8849555f;
    VELORIN_PUBLISHED(float, to_angle, setTo_angle) = 2.513274f;

Q_SIGNALS:
    void rangeChanged();
    void from_angleChanged();
    void to_angleChanged();
};

}  // namespace velorin
