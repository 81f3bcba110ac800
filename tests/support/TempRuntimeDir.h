// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh private folder as XDG_RUNTIME_DIR while it lives, so that local
// services of parallel tests never meet. Restored and removed afterwards.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace velorin::test {

class TempRuntimeDir {
public:
    TempRuntimeDir() {
        char pattern[] = "/tmp/velorin-run-XXXXXX";
        path_ = mkdtemp(pattern);
        const char* old = getenv("XDG_RUNTIME_DIR");
        if (old) saved_ = old;
        setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~TempRuntimeDir() {
        if (saved_) setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    // Where the service sockets live.
    std::string serviceFolder() const { return path_ + "/velorin"; }

private:
    std::string path_;
    std::optional<std::string> saved_;
};

}  // namespace velorin::test
