// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reader of 3-D LUT files in the cube text format.
//
// Lines are split at '\n'; trailing '\r' and white space are dropped before a
// line is classified. Empty lines and '#' comments are skipped, "TITLE" keeps
// its first word, "DOMAIN_MIN"/"DOMAIN_MAX" are ignored (the domain is 0..1),
// "LUT_3D_SIZE" sets the edge length N (a later line wins) and every other line
// gives three values (an unreadable one counts as 0, so a stray line breaks the
// count). N must lie in 2..256 and the values must number N*N*N*3.
//
// The table holds entry (r, g, b) at byte 3 * (g*N*N + b*N + r), each value
// clamped to 0..1, times 255, truncated.

#include <cstdint>
#include <string>
#include <vector>

namespace velorin {

struct LutCube {
    std::string title;
    uint32_t size = 0;
    std::vector<uint8_t> table;
};

class LutCubeFile {
public:
    static constexpr uint32_t kMinSize = 2;
    static constexpr uint32_t kMaxSize = 256;

    // Throws std::runtime_error when the file cannot be opened and a
    // LutParseError (id 0) when the size or the value count is wrong.
    static LutCube read(const std::string& path);
};

}  // namespace velorin
