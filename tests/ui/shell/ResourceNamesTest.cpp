// SPDX-License-Identifier: GPL-3.0-or-later
// Every localized key and image asset that the views and the home controller
// name must exist: the literal names at each lookup under ui/ and home/, the
// window titles of the route table and the table of names composed at run
// time, checked against strings/en.json and images/ of the source tree (and
// of the build, where generated pictures go).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/base/Resources.h"
#include "ui/shell/RouteTable.h"
#include "BuildPaths.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = VELORIN_SOURCE_DIR;

struct Use {
    std::string name;
    std::string where;
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first string-literal argument of every call matched by `call`.
std::vector<Use> literalArguments(const std::regex& call) {
    std::vector<Use> uses;
    for (const char* folder : {"ui", "home"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string text = readAll(entry.path());
            for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
                uses.push_back({(*it)[1].str(), fs::relative(entry.path(), kSource).string()});
        }
    }
    return uses;
}

std::set<std::string> localizedKeys() {
    const auto json = nlohmann::json::parse(readAll(kSource / "resources/strings/en.json"));
    std::set<std::string> keys;
    for (const auto& [key, value] : json.items())
        if (value.is_string()) keys.insert(key);
    return keys;
}

// In the source tree, or among the pictures the build's generators write
// (the hue wheel, the built-in backgrounds).
bool assetExists(const std::string& name) {
    for (const fs::path& folder : {kSource / "resources/images", fs::path(VELORIN_BINARY_DIR) / "resources/images"})
        for (const char* ext : {".svg", ".png", ".jpg", ".jpeg"})
            if (fs::is_regular_file(folder / (name + ext))) return true;
    return false;
}

const std::regex kKeyCall(
    R"re((?:Resources::text|Resources::format|localizedString|localizedFormat)\s*\(\s*"([^"\\]*)")re");
const std::regex kAssetCall(R"re(Resources::(?:asset|tinted|hasAsset|assetPath)\s*\(\s*"([^"\\]*)")re");

TEST(ResourceNames, EveryLiteralKeyAtALookupIsInTheStringTable) {
    const auto keys = localizedKeys();
    const auto uses = literalArguments(kKeyCall);
    std::set<std::string> found;
    for (const auto& use : uses) {
        found.insert(use.name);
        EXPECT_TRUE(keys.count(use.name)) << "\"" << use.name << "\" used in " << use.where;
    }
    // The walk sees the lookups at all.
    EXPECT_TRUE(found.count("help_url"));
    EXPECT_TRUE(found.count("scene_title"));
}

TEST(ResourceNames, EveryLiteralAssetAtALookupIsAnImage) {
    const auto uses = literalArguments(kAssetCall);
    std::set<std::string> found;
    for (const auto& use : uses) {
        found.insert(use.name);
        EXPECT_TRUE(assetExists(use.name)) << "\"" << use.name << "\" used in " << use.where;
    }
    EXPECT_TRUE(found.count("ic_menu"));
    EXPECT_TRUE(assetExists("velorin")) << "the application icon";
}

TEST(ResourceNames, RouteTitlesAndComposedNamesResolve) {
    const auto keys = localizedKeys();
    for (const auto& route : ui::routeTable()) {
        if (!route.literalTitle) {
            EXPECT_TRUE(keys.count(route.titleKey)) << route.titleKey;
        }
    }
    for (const auto& name : ui::composedResourceNames()) EXPECT_TRUE(keys.count(name) || assetExists(name)) << name;
}

}  // namespace
}  // namespace velorin::testing
