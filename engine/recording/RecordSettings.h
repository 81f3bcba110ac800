// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recording settings, read once when a recording starts.

#include <string>

namespace velorin {

struct RecordSettings {
    std::string recordResolution;  // "720", "1080" or "4K"
    std::string recordFormat;      // "mov" for QuickTime, anything else MPEG-4
    std::string recordDir;         // folder of the files
};

struct RecordSize {
    int width = 1280;
    int height = 720;
    friend bool operator==(const RecordSize&, const RecordSize&) = default;
};

// "720" 1280x720, "1080" 1920x1080, "4K" 3840x2160, anything else 1280x720
// (compared exactly).
RecordSize recordSizeForResolution(const std::string& resolution);

// The size of a recording's pictures for frames of `frameWidth` x
// `frameHeight` at the `chosen` resolution: the chosen height, and as wide
// as the frame's shape makes it: even, at least a quarter of the height and
// at most twice the chosen width.
RecordSize recordSizeForFrame(const RecordSize& chosen, int frameWidth, int frameHeight);

}  // namespace velorin
