// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BrandConfig.h"

#include <algorithm>
#include <charconv>

#include "core/ConfigDb.h"
#include "core/GenerateUUID.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {
// A whole number in decimal; nothing for anything else (also out of range).
std::optional<int> integerOf(const std::string& text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}
}  // namespace

BrandConfig::BrandConfig() : brandId(GenerateUUID::generateUUID()) {}

void BrandConfig::load() { load(ConfigDb::shared()); }

void BrandConfig::load(ConfigDb& db) {
    if (db.exists(kFilePathKey)) setBrandFilePath(db.query(kFilePathKey));
    if (auto open = db.query(kOpenKey)) setBrandOpened(*open == "open");
    if (auto transparency = db.query(kTransparencyKey)) {
        if (transparency->empty()) setTransparencyValue(100);
        else if (auto value = integerOf(*transparency)) setTransparencyValue(*value);
        else log::error("brand transparency \"" + *transparency + "\" is no number; kept");
    }
    if (auto zoom = db.query(kZoomKey)) {
        if (auto value = integerOf(*zoom)) setBrandZoomValue(*value);
        else if (!zoom->empty()) log::error("brand zoom \"" + *zoom + "\" is no number; kept");
    }
    if (auto corner = db.query(kPositionKey))
        if (auto value = brandPositionFromRawValue(*corner)) setPosition(*value);
}

float BrandConfig::zoomFactor() const {
    const float z = static_cast<float>(brandZoomValue());
    if (brandZoomValue() < 51) return z / 50.0f * 0.5f + 0.5f;
    return (z - 50.0f) / 50.0f * 2.0f + 1.0f;
}

std::array<int, 2> BrandConfig::overlaySize(int width, int height, bool store) {
    if (store) {
        imageWidth = width;
        imageHeight = height;
    }
    if (imageWidth == 0 || imageHeight == 0) return {-1, -1};
    const float e = static_cast<float>(std::min(imageWidth, 160));
    const float k = zoomFactor();
    const int w = static_cast<int>(e * k);
    const float scaledHeight = static_cast<float>(static_cast<int>(static_cast<float>(imageHeight) * e /
                                                                   static_cast<float>(imageWidth)));
    const int h = static_cast<int>(k * scaledHeight);
    return {w, h};
}

}  // namespace velorin
