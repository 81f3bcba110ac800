// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Trilinear 3-D LUT applied in place to rows of four-byte pixels.
//
// The first three bytes of a pixel are read as the cube's (red, green, blue)
// coordinates and receive the result's red, green and blue; the fourth byte
// is never touched. For BGRA frames the blue byte is therefore looked up as
// the cube's red axis, which is how the shipped cube files are made.
//
// Every 24-bit input colour is interpolated once per engine: its result is
// kept in a cache of 2^24 entries that a later load does not clear, so one
// engine serves one table (load a new table into a new engine).
//
// A frame is first looked up in the cache, eight pixels at a time; the
// colours not found are then interpolated together and entered.
//
// Arithmetic is single precision in a fixed order (the project builds with
// -ffp-contract=off) so results are reproducible to the byte: the blue axis
// carries a -0.5/N bias, results are truncated and clamped to 0..255.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velorin {

class LutEngine {
public:
    // Reserves the cache (64 MiB of zero pages, backed as colours are
    // entered); throws std::bad_alloc when memory runs out.
    LutEngine();
    ~LutEngine();
    LutEngine(const LutEngine&) = delete;
    LutEngine& operator=(const LutEngine&) = delete;

    // Replaces title, size and table with the file's; throws (see
    // LutCubeFile) and keeps the previous table when the file is refused.
    void loadLut(const std::string& path);

    // Recolours width * height pixels starting at `pixels`, rows back to back.
    // Without a table, or for a size below 1x1, nothing changes.
    void apply(uint8_t* pixels, int32_t width, int32_t height);
    // Enters the results of these pixels' colours in the cache, as apply()
    // would, and leaves the pixels as they are: an engine made ready off the
    // frame road spares its first frame the interpolation of colours it has
    // seen here. Needs a table (without one, nothing happens).
    void warm(const uint8_t* pixels, int32_t width, int32_t height);

    // The interpolated, truncated and clamped result for one colour, without
    // the cache. Needs a table.
    std::array<uint8_t, 3> interpolate(uint8_t p0, uint8_t p1, uint8_t p2) const;

    bool hasTable() const { return !table_.empty(); }
    const std::string& title() const { return title_; }
    uint32_t planeSize() const { return planeSize_; }
    uint32_t size() const { return size_; }
    uint8_t channels() const { return channels_; }
    const std::vector<uint8_t>& table() const { return table_; }

private:
    std::array<float, 3> bilinear(float u, float v) const;
    // Interpolates the pixels at the `count` positions of `misses` and
    // enters their results.
    void applyMisses(uint8_t* pixels, const uint32_t* misses, std::size_t count);

    std::string title_;
    uint32_t planeSize_ = 0;
    uint32_t size_ = 0;
    uint8_t channels_ = 0;
    std::vector<uint8_t> table_;
    // The table with four spare bytes, so that any texel can be read as one
    // 32-bit word.
    std::vector<uint8_t> paddedTable_;
    uint32_t* entries_ = nullptr;  // kLutEntries, see LutKernel.h
    void* mapping_ = nullptr;
    std::size_t mappingSize_ = 0;
    bool avx2_;
};

}  // namespace velorin
