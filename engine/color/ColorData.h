// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The colour values of a local camera: brightness, contrast and saturation.
// A value of 0 leaves that control at the colour filter's own default; any
// other value is used as it stands. The values are written by the settings
// handler and read by the capture thread, so each is an atomic float.

#include <atomic>

namespace velorin {

struct ColorValues {
    float brightness = 0;
    float contrast = 0;
    float saturation = 0;

    bool allZero() const { return brightness == 0 && contrast == 0 && saturation == 0; }
};

class ColorData {
public:
    std::atomic<float> brightness{0};
    std::atomic<float> contrast{0};
    std::atomic<float> saturation{0};

    ColorValues values() const { return {brightness.load(), contrast.load(), saturation.load()}; }
    void reset() {
        brightness.store(0);
        contrast.store(0);
        saturation.store(0);
    }
};

}  // namespace velorin
