// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BrandConfig.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/ConfigDb.h"
#include "core/GenerateUUID.h"

namespace velorin {

namespace {

// A decimal integer: an optional sign, then digits only, within 64 bits.
std::optional<int64_t> integerOf(const std::string& text) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    // The plus goes because from_chars rejects it. Only one sign is taken off, so "+-5" fails the
    // digit check.
    if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes the minus sign itself.
    if (negative) digits = std::string_view(text);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits beyond 64 bits, such as 9223372036854775808, give no value rather than the nearest
    // end, so load falls back to its default.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Truncated toward zero, held to the 64-bit range (NaN gives 0).
int64_t saturated(float value) {
    if (std::isnan(value)) return 0;
    // The bound is 2^63, which a float holds exactly, unlike the int64_t maximum. Casting a value
    // at or past it would be undefined.
    if (value >= 9.2233720368547758e18f) return std::numeric_limits<int64_t>::max();
    if (value <= -9.2233720368547758e18f) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

}  // namespace

BrandConfig::BrandConfig() : brandId(GenerateUUID::generateUUID()) {}

void BrandConfig::load() { load(ConfigDb::shared()); }

void BrandConfig::load(ConfigDb& db) {
    if (auto path = db.query(kFilePathKey)) setBrandFilePath(std::move(path));
    setBrandOpened(db.query(kOpenKey) == std::optional<std::string>("open"));
    const auto transparency = db.query(kTransparencyKey);
    setTransparencyValue(transparency ? integerOf(*transparency).value_or(100) : 100);
    const auto zoom = db.query(kZoomKey);
    setBrandZoomValue(zoom ? integerOf(*zoom).value_or(50) : 50);
    const auto corner = db.query(kPositionKey);
    setPosition(corner ? brandPositionFromRawValue(*corner).value_or(BrandPosition::leftup) : BrandPosition::leftup);
}

float BrandConfig::zoomFactorOf(int64_t zoom) {
    const float z = static_cast<float>(zoom);
    // Both branches meet at 1 for zoom 50; 25 gives 0.75 and 75 gives 2. Nothing is clamped, so a
    // zoom below -50 gives a negative factor.
    return z <= 50.0f ? z / 50.0f * 0.5f + 0.5f : (z - 50.0f) / 50.0f * 2.0f + 1.0f;
}

std::array<int64_t, 2> BrandConfig::overlaySize(int64_t width, int64_t height, bool store) {
    // Without store the arguments are ignored and the size stored earlier is used.
    if (store) {
        imageWidth = width;
        imageHeight = height;
    }
    return overlaySizeOf(imageWidth, imageHeight, brandZoomValue());
}

std::array<int64_t, 2> BrandConfig::overlaySizeOf(int64_t imageWidth, int64_t imageHeight, int64_t zoom) {
    if (imageWidth == 0 || imageHeight == 0) return {-1, -1};
    // An image narrower than 160 keeps its width, so r is 1 and only the zoom can enlarge it.
    const int64_t cw = std::min<int64_t>(imageWidth, 160);
    const float r = static_cast<float>(cw) / static_cast<float>(imageWidth);
    const float hs = static_cast<float>(imageHeight) * r;
    const float k = zoomFactorOf(zoom);
    const float width = static_cast<float>(cw) * k;
    // The height is cut before the zoom as well as after: 640 x 335 at zoom 75 scales to 160 x
    // 83.75, is cut to 83 and doubles to 320 x 166, not 167. A very flat image can end at height
    // 0, as 1600 x 5 does at zoom 50.
    const float height = k * static_cast<float>(saturated(hs));
    return {saturated(width), saturated(height)};
}

}  // namespace velorin
