// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The filter stage's handle on one LUT engine. A hub owns its engine from
// creation to destruction; because the engine's colour cache outlives a load,
// a new table belongs in a new hub.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/color/LutEngine.h"

namespace velorin {

class FilterHub {
public:
    // Makes an empty engine (64 MiB of caches); throws std::bad_alloc.
    FilterHub();

    // Reads the cube file into the engine; throws the engine's errors.
    // The path is opened as the UTF-8 bytes it is given.
    void loadLutModelHub(const std::string& path);

    // Recolours width * height four-byte pixels in place.
    void effectHub(uint8_t* pixels, int32_t width, int32_t height);
    // Enters the results of these pixels' colours in the engine's cache and
    // leaves the pixels as they are (see LutEngine::warm).
    void warmHub(const uint8_t* pixels, int32_t width, int32_t height);

    // The string as 32-bit characters (UTF-8 decoded; a malformed byte
    // becomes U+FFFD).
    static std::u32string wcharFromString(const std::string& text);

    LutEngine* lut() const { return lut_.get(); }
    void setLut(std::unique_ptr<LutEngine> lut) { lut_ = std::move(lut); }

private:
    std::unique_ptr<LutEngine> lut_;
};

}  // namespace velorin
