// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A stand-in for adb: a shell script in a temporary folder that appends its
// arguments (separated by 0x1f, one run a line) to a log, then runs `body`.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velorin::testing {

class FakeAdb {
public:
    explicit FakeAdb(const std::string& body = "", const std::string& name = "adb") {
        char pattern[] = "/tmp/velorin-adb-XXXXXX";
        dir = mkdtemp(pattern);
        path = dir + "/" + name;
        log = dir + "/calls.log";
        std::ofstream script(path);
        script << "#!/bin/sh\n"
               << "{ for a in \"$@\"; do printf '%s\\037' \"$a\"; done; printf '\\n'; } >> '" << log << "'\n"
               << body << "\n";
        script.close();
        ::chmod(path.c_str(), 0755);
    }
    // A run the code under test started may still be appending to the log
    // while the test ends: try again briefly, never throw from here.
    ~FakeAdb() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::error_code error;
            std::filesystem::remove_all(dir, error);
            if (!error) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> args;
            std::string arg;
            for (char c : line) {
                if (c == '\x1f') {
                    args.push_back(arg);
                    arg.clear();
                } else {
                    arg += c;
                }
            }
            out.push_back(args);
        }
        return out;
    }
    // Waits until at least `count` runs were logged.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(3)) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (calls().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::string dir, path, log;
};

}  // namespace velorin::testing
