// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bundle/Bundle.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/log/Log.h"
#include "BuildPaths.h"

namespace velorin::bundle {
namespace fs = std::filesystem;
namespace {

// Finds the resources folder, resolves names to files inside it, and serves texts from a string
// table loaded on the first lookup. Every path lookup works out the folder afresh, while the
// strings stay cached until reloadStrings drops them. The table and its loaded flag share one
// mutex, held by localizedString around loading and lookup and by reloadStrings around clearing.
bool isFolder(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::string executableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

struct Strings {
    std::mutex mutex;
    bool loaded = false;
    // The transparent comparator lets find take a string_view without building a std::string.
    std::map<std::string, std::string, std::less<>> table;
};

Strings& strings() {
    static Strings s;
    return s;
}

void loadStrings(Strings& s) {
    s.table.clear();
    // Set before the file is read, so a missing or malformed table is logged once and not tried
    // again on every lookup.
    s.loaded = true;
    auto path = pathForResource("strings/en", "json");
    if (!path) {
        log::error("Bundle: no localized strings (strings/en.json)");
        return;
    }
    std::ifstream in(*path);
    // With exceptions turned off, a syntax error yields a discarded value, which the is_object
    // test then rejects.
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) {
        log::error("Bundle: strings/en.json is not a JSON object");
        return;
    }
    for (auto& [key, value] : json.items()) {
        if (value.is_string()) s.table.emplace(key, value.get<std::string>());
    }
}

}  // namespace

std::string resourcesFolder() {
    if (const char* env = std::getenv("VELORIN_RESOURCES"); env && isFolder(env)) {
        return fs::path(env).lexically_normal().string();
    }
    if (auto exe = executableFolder(); !exe.empty()) {
        // An executable in /usr/bin gives /usr/bin/../share/velorin, which normalizes to
        // /usr/share/velorin.
        fs::path installed = fs::path(exe) / ".." / "share" / "velorin";
        if (isFolder(installed)) return installed.lexically_normal().string();
    }
    if (isFolder(VELORIN_BUILD_RESOURCES)) return VELORIN_BUILD_RESOURCES;
    return {};
}

std::optional<std::string> pathForResource(std::string_view name, std::string_view type) {
    fs::path rel(std::string(name) + (type.empty() ? "" : "." + std::string(type)));
    // Joining an absolute path with operator/ would discard the resources folder, so such a name
    // is refused first.
    if (name.empty() || rel.is_absolute()) return std::nullopt;
    // Whole path components are compared: "images/../x" is refused, but "a..b" is an ordinary
    // name.
    for (const auto& part : rel) {
        if (part == "..") return std::nullopt;
    }
    std::string folder = resourcesFolder();
    if (folder.empty()) return std::nullopt;
    fs::path full = fs::path(folder) / rel;
    std::error_code ec;
    if (!fs::is_regular_file(full, ec)) return std::nullopt;
    return full.string();
}

std::optional<std::string> imageAssetPath(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const std::string resource = "images/" + std::string(name);
    for (const char* type : {"svg", "png", "jpg", "jpeg"})
        if (auto path = pathForResource(resource, type)) return path;
    return std::nullopt;
}

std::string localizedString(std::string_view key) {
    Strings& s = strings();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) loadStrings(s);
    auto it = s.table.find(key);
    // Returns a copy, because reloadStrings may clear the table as soon as the lock is released.
    return it == s.table.end() ? std::string(key) : it->second;
}

std::string formatObjects(std::string_view format, const std::vector<std::string>& arguments) {
    std::string out;
    out.reserve(format.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '@') {
                if (next < arguments.size()) out += arguments[next];
                // Counts even when the arguments have run out: "%@ of %@" with only "3" gives "3
                // of ".
                ++next;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        // Any other "%" is copied as it stands, including one at the very end of the format.
        out += format[i];
    }
    return out;
}

std::string localizedFormat(std::string_view key, const std::vector<std::string>& arguments) {
    return formatObjects(localizedString(key), arguments);
}

std::string applicationName() { return VELORIN_APP_NAME; }
std::string applicationVersion() { return VELORIN_APP_VERSION; }

void reloadStrings() {
    Strings& s = strings();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
    s.table.clear();
}

}  // namespace velorin::bundle
