// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the chroma-key board draws its ring, in the 212 x 185 box of the hue
// picture (origin top left, y down): a radius line at each end's angle and an
// arc between them, counter-clockwise on screen from the lower line to the
// upper one, over exactly the chosen hue range.
#include <QPointF>

namespace velorin::ui {

struct HueRing {
    QPointF centre;
    QPointF lowerEnd;  // the radius line of the lower end, from the centre
    QPointF upperEnd;
    double arcRadius;  // 5 inside the lines' ends
    // The arc in QPainterPath's degrees, which already run counter-clockwise
    // on screen: from the lower angle, over the gap to the upper one.
    double startDegrees;
    double sweepDegrees;
};

// The angle of a hue fraction, in radians as the board keeps it: fraction x
// pi x 2 in double precision, narrowed to float (0.3 gives 1.8849555).
float hueAngle(double fraction);

// The ring for the two angles (radians), radius `r` and centre (cx, cy). The
// lines' ends take cosine and sine of the float angle in single precision and
// scale them in double precision.
HueRing hueRingGeometry(float fromAngle, float toAngle, double r, double cx, double cy);

}  // namespace velorin::ui
