// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/AxisTrack.h"

namespace velorin::ui {

// Turns a track's length and environment into the band to fill; a value's band starts at 0.
TrackBand filledBand(double length, const ValueTrackEnvironment& e) {
    return {0, valueTrackFill(length, e.value, e.configuration)};
}

TrackBand filledBand(double length, const RangeTrackEnvironment& e) {
    return rangeTrackBand(length, e.range, e.configuration);
}

}  // namespace velorin::ui
