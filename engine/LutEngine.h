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
// While the engine has held only one table, every result the cache would
// give is the table's own interpolation, so frames are recoloured by
// evaluating it directly, eight pixels at a time, and only the colours seen
// are noted (a bit each). When a second table comes, the results of the
// colours seen so far are written into the cache from the first table, and
// from then on the engine works through the cache.
//
// Arithmetic is single precision in a fixed order (the project builds with
// -ffp-contract=off) so results are reproducible to the byte: the blue axis
// carries a -0.5/N bias, results are truncated and clamped to 0..255.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace velorin {

class LutEngine {
public:
    // Allocates the caches (64 MiB, of which only the flags start zeroed);
    // throws std::bad_alloc when memory runs out.
    LutEngine();

    // Replaces title, size and table with the file's; throws (see
    // LutCubeFile) and keeps the previous table when the file is refused.
    void loadLut(const std::string& path);

    // Recolours width * height pixels starting at `pixels`, rows back to back.
    // Without a table, or for a size below 1x1, nothing changes.
    void apply(uint8_t* pixels, int32_t width, int32_t height);

    // The interpolated, truncated and clamped result for one colour, without
    // the cache. Needs a table.
    std::array<uint8_t, 3> interpolate(uint8_t p0, uint8_t p1, uint8_t p2) const;

    bool hasTable() const { return !table_.empty(); }
    // Whether results come from the table directly (see above).
    bool direct() const { return direct_; }
    const std::string& title() const { return title_; }
    uint32_t planeSize() const { return planeSize_; }
    uint32_t size() const { return size_; }
    uint8_t channels() const { return channels_; }
    const std::vector<uint8_t>& table() const { return table_; }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    using Bytes = std::unique_ptr<uint8_t, Free>;

    std::array<float, 3> bilinear(float u, float v) const;
    bool seen(std::size_t key) const { return (seen_.get()[key >> 3] >> (key & 7)) & 1; }
    void markSeen(std::size_t key) { seen_.get()[key >> 3] |= static_cast<uint8_t>(1u << (key & 7)); }
    void applyCached(uint8_t* pixels, std::size_t count);
    void applyDirect(uint8_t* pixels, std::size_t count);
    // Writes the current table's result of every colour seen into the cache.
    void fillCacheForSeenColours();

    std::string title_;
    uint32_t planeSize_ = 0;
    uint32_t size_ = 0;
    uint8_t channels_ = 0;
    std::vector<uint8_t> table_;
    // The table with four spare bytes, so that any texel can be read as one
    // 32-bit word.
    std::vector<uint8_t> paddedTable_;
    Bytes seen_;  // one bit per 24-bit colour: its result is fixed
    Bytes resultCache_;
    bool direct_;
    bool anySeen_ = false;
};

}  // namespace velorin
