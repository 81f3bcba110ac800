// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BrandConfig.h"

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

}  // namespace velorin
