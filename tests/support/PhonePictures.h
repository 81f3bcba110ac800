// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A phone's stream cut into the pictures it sends, and the sending of one
// picture over its link as the phone does it (the parameter sets before a
// key frame go as one body).

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/H264StreamMaker.h"
#include "tests/support/PhoneLink.h"

namespace velorin::testing {

// One picture as a phone sends it: its units, parameter sets with a key frame.
struct PhonePicture {
    std::vector<Unit> units;
};

// `count` pictures made with `options`. A picture begins with the first unit
// after a slice that is no slice or the first slice of a picture.
inline std::vector<PhonePicture> encodePhonePictures(const H264StreamMaker::Options& options, int count) {
    H264StreamMaker maker(options);
    std::vector<PhonePicture> pictures(1);
    bool sliceSeen = false;
    for (auto& unit : maker.makeStream(count)) {
        const int type = H264StreamMaker::nalType(unit);
        const bool slice = type == 1 || type == 5;
        if (sliceSeen && (!slice || (unit[5] & 0x80))) {
            pictures.emplace_back();
            sliceSeen = false;
        }
        sliceSeen = sliceSeen || slice;
        pictures.back().units.push_back(std::move(unit));
    }
    return pictures;
}

// `count` pictures of bars with their index stamped in, `slices` slices a
// picture, or with `sliceBytes` slices of at most that many bytes.
inline std::vector<PhonePicture> encodePhonePictures(int count, int width, int height, int fps, int slices = 1,
                                                     int sliceBytes = 0) {
    H264StreamMaker::Options options;
    options.width = width;
    options.height = height;
    options.fps = fps;
    options.stampIndex = true;
    options.slices = slices;
    options.sliceMaxBytes = sliceBytes;
    return encodePhonePictures(options, count);
}

// Sends `picture` over `link` as H.264 messages; false when the link closed.
inline bool sendPhonePicture(PhoneTcp& link, const PhonePicture& picture, uint32_t tag = 0) {
    constexpr uint32_t kH264 = 202;
    const auto& units = picture.units;
    std::size_t i = 0;
    if (units.size() >= 3 && H264StreamMaker::nalType(units[0]) == 7 && H264StreamMaker::nalType(units[1]) == 8) {
        if (!link.sendMessage(kH264, H264StreamMaker::parameterSetBody(units[0], units[1]), tag)) return false;
        i = 2;
    }
    for (; i < units.size(); ++i)
        if (!link.sendMessage(kH264, units[i], tag)) return false;
    return true;
}

}  // namespace velorin::testing
