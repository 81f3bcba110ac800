// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/HueRingGeometry.h"

#include <cmath>

namespace velorin::ui {

namespace {

// Turns hue fractions into angles, and a pair of angles into the points, radius and degrees the
// ring is painted from, as pure functions that share nothing but this constant.
constexpr double kPi = 3.141592653589793;

QPointF lineEnd(float angle, double r, double cx, double cy) {
    // The sine is subtracted because y grows downward: an angle of pi / 2 with r = 80 and cy = 92
    // ends at y = 12, above the centre.
    return {cx + double(std::cos(angle)) * r, cy - double(std::sin(angle)) * r};
}

double degrees(float radians) { return double(radians) * 180.0 / kPi; }

}  // namespace

float hueAngle(double fraction) { return static_cast<float>(fraction * kPi * 2); }

HueRing hueRingGeometry(float fromAngle, float toAngle, double r, double cx, double cy) {
    HueRing ring;
    ring.centre = {cx, cy};
    ring.lowerEnd = lineEnd(fromAngle, r, cx, cy);
    ring.upperEnd = lineEnd(toAngle, r, cx, cy);
    ring.arcRadius = r - 5;
    ring.startDegrees = degrees(fromAngle);
    // This is a difference, not an end angle: fractions 0.25 and 0.5 give a start of 90 and a
    // sweep of 90.
    ring.sweepDegrees = degrees(toAngle) - degrees(fromAngle);
    return ring;
}

}  // namespace velorin::ui
