// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small file system of the test's own at `folder`: a tmpfs mounted in a
// mount namespace of the calling thread's own (gone with the process), which
// the test fills up and frees again. Only the calling thread (and threads it
// starts afterwards) see it: files other threads write under `folder` land on
// the disk below. Mounting needs root; mounted() tells whether it worked.

#include <sched.h>
#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace velorin::test {

class SmallDisk {
public:
    explicit SmallDisk(std::string folder, const std::string& size = "1m") : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        const std::string options = "size=" + size;
        mounted_ = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount("velorin-test", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }

    bool mounted() const { return mounted_; }
    const std::string& folder() const { return folder_; }

    // Fills what room is left with a file of its own.
    void fill() const {
        std::FILE* file = std::fopen(filler().c_str(), "ab");
        if (!file) return;
        const std::vector<char> block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
        }
        std::fclose(file);
    }
    // Gives the room back.
    void free() const {
        std::error_code ignored;
        std::filesystem::remove(filler(), ignored);
    }

private:
    std::string filler() const { return folder_ + "/.filler"; }

    std::string folder_;
    bool mounted_ = false;
};

}  // namespace velorin::test
