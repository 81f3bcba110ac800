// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// User defaults: a small JSON object of text values kept in a file
// (standard(): "UserDefaults.json" in the defaults folder). Changes stay in
// memory until synchronize() writes the file atomically.

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velorin::bundle {

class UserDefaults {
public:
    explicit UserDefaults(std::string path);

    // The defaults of this user, read from the defaults folder on first use.
    static UserDefaults& standard();

    std::optional<std::string> stringForKey(const std::string& key) const;
    void setString(const std::string& key, const std::string& value);
    void removeObjectForKey(const std::string& key);
    // Writes the file (temporary file + rename); false when that fails.
    bool synchronize();

    const std::string& path() const { return path_; }

private:
    std::string path_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace velorin::bundle
