// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/color/FilterHub.h"

namespace velorin {

// Owns one LutEngine, created with the hub, and passes table loading, recolouring and cache
// warming on to it. setLut() can leave the pointer null, so each of these calls tests it first and
// then does nothing. The UTF-8 decoder uses no hub state.
FilterHub::FilterHub() : lut_(std::make_unique<LutEngine>()) {}

void FilterHub::loadLutModelHub(const std::string& path) {
    // Narrowing wide characters to bytes would mangle every non-ASCII path;
    // the file system takes the UTF-8 bytes themselves.
    if (lut_) lut_->loadLut(path);
}

void FilterHub::effectHub(uint8_t* pixels, int32_t width, int32_t height) {
    if (lut_) lut_->apply(pixels, width, height);
}

void FilterHub::warmHub(const uint8_t* pixels, int32_t width, int32_t height) {
    if (lut_) lut_->warm(pixels, width, height);
}

std::u32string FilterHub::wcharFromString(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        // The distance to the end counts the lead byte too, so a distance equal to extra already
        // means a cut-off sequence.
        if (extra < 0 || end - p <= extra) {
            out.push_back(U'\uFFFD');
            ++p;
            continue;
        }
        // The mask drops the length bits of the lead: 0xC3 0xA9 gives 3, then (3 << 6) | 0x29 =
        // 0xE9.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        bool ok = true;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (!ok) {
            out.push_back(U'\uFFFD');
            ++p;
            continue;
        }
        out.push_back(c);
        p += extra + 1;
    }
    return out;
}

}  // namespace velorin
