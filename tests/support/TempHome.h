// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh temporary folder used as HOME, with the XDG variables unset while it
// lives; everything is restored and removed afterwards.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace velorin::test {

// Saves five variables, then makes a new folder HOME; the destructor puts the values back before
// deleting the folder. The environment is shared by the whole process, so nested instances must
// end in reverse order.
class TempHome {
public:
    TempHome() {
        char pattern[] = "/tmp/velorin-test-XXXXXX";
        path_ = mkdtemp(pattern);
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const char* v = getenv(name);
            // A missing variable is kept as nullopt, apart from one set to an empty string, so it
            // is unset again later.
            saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
            unsetenv(name);
        }
        setenv("HOME", path_.c_str(), 1);
    }
    ~TempHome() {
        for (auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

    void write(const std::string& rel, const std::string& text) const {
        // Give a relative path: an absolute one would replace path_ altogether and land outside
        // the folder.
        std::filesystem::path p = std::filesystem::path(path_) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

private:
    std::string path_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// A file that cannot be opened reads as an empty string.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velorin::test
