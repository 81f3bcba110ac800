// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bundle/UserDefaults.h"

#include <filesystem>
#include <fstream>

#include "platform/bundle/Folders.h"
#include "platform/files/AtomicWrite.h"
#include "platform/log/Log.h"

namespace velorin::bundle {
namespace fs = std::filesystem;

// Holds the settings as a JSON object that is read once at construction and goes back to disk only
// through synchronize. Lookups, changes and the dump to text share values_ under mutex_. A missing
// file, or one that holds no JSON object, leaves values_ as an empty object.
UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_);
    if (!in) return;
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_object()) values_ = std::move(json);
    else log::error("User defaults unreadable, starting empty: " + path_);
}

UserDefaults& UserDefaults::standard() {
    // The path is worked out on the first call and stays fixed for the life of the process.
    static UserDefaults defaults(defaultsFolder() + "/UserDefaults.json");
    return defaults;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // A value of another JSON type counts as absent.
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void UserDefaults::setString(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

bool UserDefaults::synchronize() {
    std::string text;
    {
        // Only the dump to text needs the lock, so a slow disk does not hold up other callers.
        std::lock_guard lock(mutex_);
        text = values_.dump(2) + "\n";
    }
    std::error_code ec;
    fs::create_directories(fs::path(path_).parent_path(), ec);
    // Only this user may read the file: it can hold service keys.
    std::string error;
    if (files::writeFileAtomically(path_, text, 0600, &error)) return true;
    log::error("User defaults cannot be written: " + path_ + ": " + error);
    return false;
}

}  // namespace velorin::bundle
