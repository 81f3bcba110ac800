// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder under /tmp for one test, removed afterwards, and reading a
// file back whole.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velorin::test {

struct TempFolder {
    TempFolder() {
        char pattern[] = "/tmp/velorin-http-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace velorin::test
