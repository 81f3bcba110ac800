// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bundle/Localizations.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/bundle/Bundle.h"

namespace velorin::bundle {
namespace {

// "zh_CN.UTF-8@mod" -> "zh-CN"; nothing for the C locale or an empty text.
std::string tagOfLocale(std::string_view locale) {
    // The suffix goes before the comparison with "C", so "C.UTF-8" is dropped as well. Without a
    // suffix, the npos count keeps the whole text.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string tag(locale);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

// The length test comes first so that the index below stays in range. "en" serves "en-US" but not
// "eng", whose next character is no "-".
bool serves(const std::string& shipped, const std::string& language) {
    if (language.size() < shipped.size()) return false;
    if (strncasecmp(language.c_str(), shipped.c_str(), shipped.size()) != 0) return false;
    return language.size() == shipped.size() || language[shipped.size()] == '-';
}

}  // namespace

std::vector<std::string> localizations() {
    std::vector<std::string> tags;
    const std::string folder = resourcesFolder();
    if (folder.empty()) return tags;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/strings", ec)) {
        if (entry.path().extension() == ".json" && entry.is_regular_file(ec)) tags.push_back(entry.path().stem().string());
    }
    // Directory order is unspecified; sorting makes the choice of shipped.front() repeatable.
    std::sort(tags.begin(), tags.end());
    return tags;
}

std::vector<std::string> userLanguages() {
    std::vector<std::string> languages;
    auto add = [&](std::string_view locale) {
        std::string tag = tagOfLocale(locale);
        // A repeated tag keeps its first, more wanted place.
        if (!tag.empty() && std::find(languages.begin(), languages.end(), tag) == languages.end())
            languages.push_back(std::move(tag));
    };
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            // Empty items, as in "de::en", reach add as empty text and are dropped there.
            add(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            add(value);
            // Only the first non-empty variable counts, even when it names no language: LC_ALL=C
            // hides LANG=de_DE.
            break;
        }
    }
    return languages;
}

std::string preferredLocalization(const std::vector<std::string>& languages, const std::vector<std::string>& shipped) {
    // The user's languages form the outer loop, so their order outweighs that of the shipped tags.
    for (const auto& language : languages) {
        for (const auto& tag : shipped) {
            if (serves(tag, language)) return tag;
        }
    }
    // With only "de" and "fr" shipped and neither wanted, the answer is "de".
    if (shipped.empty() || std::find(shipped.begin(), shipped.end(), "en") != shipped.end()) return "en";
    return shipped.front();
}

std::string preferredLocalization() { return preferredLocalization(userLanguages(), localizations()); }

}  // namespace velorin::bundle
