// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bundle/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/log/Log.h"

namespace velorin::bundle {
namespace {

// An XDG variable counts only when it holds an absolute path.
std::string absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    // An empty value fails here too, since its first character is the terminating null.
    if (!value || value[0] != '/') return {};
    // Trailing slashes are then cut, so "/data//" becomes "/data"; the size test keeps a bare "/"
    // whole.
    std::string s(value);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string configHome() {
    std::string dir = absoluteEnv("XDG_CONFIG_HOME");
    return dir.empty() ? homeFolder() + "/.config" : dir;
}

// One value of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string userDir(const std::string& key) {
    // If the file cannot be opened, getline fails at once and the empty answer leads userDirOr to
    // its fallback.
    std::ifstream in(configHome() + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        // Including the "=" in the comparison keeps a key from matching a longer name that begins
        // with it.
        if (line.compare(start, key.size() + 1, key + "=") != 0) continue;
        std::string value = line.substr(start + key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // "$HOME" is five characters, so "$HOME/Music" keeps "/Music" and gets the home folder in
        // front.
        if (value.rfind("$HOME", 0) == 0) value = homeFolder() + value.substr(5);
        // The first line with the key decides: an unusable value ends the search instead of trying
        // later lines.
        if (value.empty() || value[0] != '/') return {};
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        return value;
    }
    return {};
}

// The user folder of that key, else the home folder plus `fallback`.
std::string userDirOr(const std::string& key, const char* fallback) {
    std::string dir = userDir(key);
    return dir.empty() ? homeFolder() + fallback : dir;
}

}  // namespace

std::string homeFolder() {
    std::string home = absoluteEnv("HOME");
    if (!home.empty()) return home;
    // Reached when HOME is unset, empty or relative; without a password entry the root folder is
    // the last resort.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string libraryFolder() {
    std::string dir = absoluteEnv("XDG_DATA_HOME");
    return dir.empty() ? homeFolder() + "/.local/share" : dir;
}

std::string cachesFolder() {
    std::string dir = absoluteEnv("XDG_CACHE_HOME");
    return dir.empty() ? homeFolder() + "/.cache" : dir;
}

std::string documentsFolder() { return userDirOr("XDG_DOCUMENTS_DIR", "/Documents"); }
std::string musicFolder() { return userDirOr("XDG_MUSIC_DIR", "/Music"); }
std::string desktopFolder() { return userDirOr("XDG_DESKTOP_DIR", "/Desktop"); }
std::string videosFolder() { return userDirOr("XDG_VIDEOS_DIR", "/Videos"); }
std::string downloadsFolder() { return userDirOr("XDG_DOWNLOAD_DIR", "/Downloads"); }

std::string defaultsFolder() { return configHome() + "/Velorin"; }

std::string runtimeFolder() {
    std::string base = absoluteEnv("XDG_RUNTIME_DIR");
    // Under the shared /tmp the user id in the name gives each user a separate folder.
    std::string dir = base.empty() ? "/tmp/velorin-" + std::to_string(getuid()) : base + "/velorin";
    // EEXIST is no failure here, because a folder left from an earlier run is normal; the checks
    // below decide whether it can be used.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        log::error("Runtime folder cannot be made: " + dir);
        return {};
    }
    struct stat st {};
    // lstat looks at the entry itself, so a symlink fails S_ISDIR even when it points at a folder.
    // The mask 077 covers the group and other bits: 0755 leaves 055 and is refused, while 0700
    // leaves 0 and passes.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
        log::error("Runtime folder refused (not a private folder of this user): " + dir);
        return {};
    }
    return dir;
}

}  // namespace velorin::bundle
