// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The forms of H.264 that phones send, each with a stamp in every picture,
// and the stamps a decoder should give back.

#include <map>
#include <string>
#include <vector>

#include "tests/support/H264StreamMaker.h"

namespace velorin::testing {

struct StreamForm {
    const char* name;
    H264StreamMaker::Options options;
    int frames;
};

inline const StreamForm kStreamForms[] = {
    {"1080p, 4 slices a picture",
     {.width = 1920, .height = 1080, .keyInterval = 6, .stampIndex = true, .slices = 4},
     12},
    {"720p, slices of at most 1400 bytes",
     {.width = 1280, .height = 720, .keyInterval = 6, .stampIndex = true, .sliceMaxBytes = 1400},
     12},
    {"portrait 1080x1920", {.width = 1080, .height = 1920, .keyInterval = 6, .stampIndex = true}, 8},
    {"SEI, and a delimiter before each picture",
     {.width = 640, .height = 480, .keyInterval = 6, .keepSei = true, .stampIndex = true,
      .accessUnitDelimiters = true},
     12},
    {"Baseline", {.width = 640, .height = 360, .stampIndex = true, .profile = "baseline"}, 12},
    {"Main, 3 slices", {.width = 640, .height = 360, .stampIndex = true, .slices = 3, .profile = "main"}, 12},
    {"High", {.width = 640, .height = 360, .stampIndex = true, .profile = "high"}, 12},
    // Byte-limited slices, as real-time encoders fit pictures to packets: a
    // phone in a dark room sends one slice a picture, then many.
    {"dark, then slices of at most 1200 bytes, a key frame every 30",
     {.width = 640, .height = 360, .keyInterval = 30, .stampIndex = true, .sliceMaxBytes = 1200,
      .profile = "baseline", .darkFrames = 30, .grain = true},
     90},
    {"dark, then slices of at most 1200 bytes, one key frame only",
     {.width = 640, .height = 360, .keyInterval = 1000, .stampIndex = true, .sliceMaxBytes = 1200,
      .profile = "baseline", .darkFrames = 30, .grain = true},
     90},
    {"a slice count that changes picture by picture",
     {.width = 640, .height = 360, .keyInterval = 30, .stampIndex = true, .sliceMaxBytes = 1200,
      .darkEveryOther = true, .grain = true},
     30},
};

// The units of a form's stream, made once per process.
inline const std::vector<Unit>& streamOf(const StreamForm& form) {
    static std::map<const StreamForm*, std::vector<Unit>> made;
    auto& units = made[&form];
    if (units.empty()) units = H264StreamMaker(form.options).makeStream(form.frames);
    return units;
}

// "index WxH" of `frames` pictures from `first` on (see stampsOf).
inline std::vector<std::string> expectedStamps(int frames, int width, int height, int first = 0) {
    std::vector<std::string> out;
    for (int i = first; i < first + frames; ++i)
        out.push_back(std::to_string(i) + " " + std::to_string(width) + "x" + std::to_string(height));
    return out;
}

}  // namespace velorin::testing
