// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bundle/Palette.h"

#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"

namespace velorin::bundle {
namespace {

// Reads the named colours from palette.json on the first lookup and answers later lookups from
// memory. namedColor searches the table that palette() builds by passing each text entry through
// parseHexColor. The table is a function-local static that is not changed after it is built, so
// lookups need no lock; if loading fails, it stays empty for the rest of the process.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const std::map<std::string, Rgba, std::less<>>& palette() {
    static const auto table = [] {
        std::map<std::string, Rgba, std::less<>> t;
        auto path = pathForResource("palette", "json");
        if (!path) {
            log::error("Bundle: no palette.json among the resources");
            return t;
        }
        std::ifstream in(*path);
        auto json = nlohmann::json::parse(in, nullptr, false);
        if (!json.is_object()) {
            log::error("Bundle: palette.json is not a JSON object");
            return t;
        }
        for (auto& [name, value] : json.items()) {
            if (!value.is_string()) continue;
            if (auto c = parseHexColor(value.get<std::string>())) t.emplace(name, *c);
            else log::error("Bundle: bad colour in palette.json: " + name);
        }
        return t;
    }();
    return table;
}

}  // namespace

std::optional<Rgba> parseHexColor(std::string_view text) {
    // Allowing only 7 or 9 characters keeps the digits in pairs, so text[i + 1] below stays in
    // range.
    if (text.empty() || text[0] != '#' || (text.size() != 7 && text.size() != 9)) return std::nullopt;
    // Alpha starts at 1, which is what a six-digit colour keeps.
    double parts[4] = {0, 0, 0, 1};
    for (std::size_t i = 1, n = 0; i < text.size(); i += 2, ++n) {
        int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "#FF8000" gives 1.0, 128 / 255 (about 0.502) and 0.
        parts[n] = (hi * 16 + lo) / 255.0;
    }
    return Rgba{parts[0], parts[1], parts[2], parts[3]};
}

std::optional<Rgba> namedColor(std::string_view name) {
    const auto& table = palette();
    auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace velorin::bundle
