// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The forms of H.264 that phones send, each with a stamp in every picture,
// and the stamps a decoder should give back; and streams whose pictures come
// out of display order, whose encoder restarts with other settings, or in
// other chroma layouts and bit depths, with the pictures FFmpeg decodes from
// them.

#include <map>
#include <string>
#include <vector>

#include "tests/support/FfmpegDecode.h"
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

// A stream made of segments, each from an encoder of its own that starts
// with a key frame: a phone's encoder restarted with other settings.
struct StreamSegment {
    H264StreamMaker::Options options;
    int frames;
};

struct SegmentedStream {
    const char* name;
    std::vector<StreamSegment> segments;
};

inline const SegmentedStream kReorderedAndChangingStreams[] = {
    {"Baseline, then Main at the same size",
     {{{.width = 640, .height = 360, .keyInterval = 10, .preset = "veryfast", .stampIndex = true,
        .profile = "baseline"},
       10},
      {{.width = 640, .height = 360, .keyInterval = 10, .preset = "veryfast", .stampIndex = true, .profile = "main"},
       10}}},
    {"4:2:0, then 4:4:4 at the same size",
     {{{.width = 640, .height = 360, .keyInterval = 10, .stampIndex = true}, 10},
      {{.width = 640, .height = 360, .keyInterval = 10, .stampIndex = true, .chroma = 444}, 10}}},
    {"B frames, one slice a picture",
     {{{.width = 640, .height = 360, .keyInterval = 10, .stampIndex = true, .bFrames = 2}, 20}}},
    {"B frames, 3 slices a picture",
     {{{.width = 640, .height = 360, .keyInterval = 10, .stampIndex = true, .slices = 3, .bFrames = 2}, 20}}},
    {"B frames, one slice a picture while dark, then slices of at most 1200 bytes",
     {{{.width = 640, .height = 360, .keyInterval = 30, .stampIndex = true, .sliceMaxBytes = 1200, .darkFrames = 8,
        .grain = true, .bFrames = 2},
       20}}},
    {"4:2:2, 4 slices a picture",
     {{{.width = 640, .height = 360, .keyInterval = 30, .stampIndex = true, .slices = 4, .grain = true, .chroma = 422},
       40}}},
    {"4:4:4, 4 slices a picture",
     {{{.width = 640, .height = 360, .keyInterval = 30, .stampIndex = true, .slices = 4, .grain = true, .chroma = 444},
       40}}},
    // Dark pictures of one slice between bright ones of many.
    {"4:2:2, one slice a picture and several by turns",
     {{{.width = 640, .height = 360, .keyInterval = 20, .stampIndex = true, .sliceMaxBytes = 1200, .darkFrames = 1,
        .darkEveryOther = true, .grain = true, .chroma = 422},
       40}}},
    {"4:4:4, one slice a picture and several by turns",
     {{{.width = 640, .height = 360, .keyInterval = 20, .stampIndex = true, .sliceMaxBytes = 1200, .darkFrames = 1,
        .darkEveryOther = true, .grain = true, .chroma = 444},
       40}}},
    {"High 10, 4 slices a picture",
     {{{.width = 640, .height = 360, .keyInterval = 20, .stampIndex = true, .slices = 4, .grain = true,
        .bitDepth = 10},
       30}}},
    {"4:2:2 10-bit, one slice a picture",
     {{{.width = 640, .height = 360, .keyInterval = 20, .stampIndex = true, .grain = true, .chroma = 422,
        .bitDepth = 10},
       30}}},
};

// The units of each segment of a stream, made once per process.
inline const std::vector<std::vector<Unit>>& segmentsOf(const SegmentedStream& stream) {
    static std::map<const SegmentedStream*, std::vector<std::vector<Unit>>> made;
    auto& segments = made[&stream];
    if (segments.empty())
        for (const StreamSegment& segment : stream.segments)
            segments.push_back(H264StreamMaker(segment.options).makeStream(segment.frames));
    return segments;
}

// All its units, one segment after the other.
inline std::vector<Unit> unitsOf(const SegmentedStream& stream) {
    std::vector<Unit> units;
    for (const auto& segment : segmentsOf(stream)) units.insert(units.end(), segment.begin(), segment.end());
    return units;
}

// Its pictures as FFmpeg decodes each segment in the segment's own chroma
// layout, in order (from a key frame and parameter sets of its own, a
// segment decodes alone as it does after the one before it).
inline std::vector<std::vector<uint8_t>> referenceOf(const SegmentedStream& stream) {
    std::vector<std::vector<uint8_t>> pictures;
    for (std::size_t i = 0; i < stream.segments.size(); ++i) {
        const auto& options = stream.segments[i].options;
        auto part =
            ffmpegPictures(segmentsOf(stream)[i], options.width, options.height, options.chroma, options.bitDepth);
        if (part.size() != static_cast<std::size_t>(stream.segments[i].frames)) return {};
        for (auto& p : part) pictures.push_back(std::move(p));
    }
    return pictures;
}

// "index WxH" of `frames` pictures from `first` on (see stampsOf).
inline std::vector<std::string> expectedStamps(int frames, int width, int height, int first = 0) {
    std::vector<std::string> out;
    for (int i = first; i < first + frames; ++i)
        out.push_back(std::to_string(i) + " " + std::to_string(width) + "x" + std::to_string(height));
    return out;
}

}  // namespace velorin::testing
