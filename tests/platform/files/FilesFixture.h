// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder for each test of whole-or-nothing writes, with what they
// look at: a file's bytes and how many entries the folder holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velorin::testing {

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class FilesFixture : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velorin-files-" + std::to_string(getpid()));
};

}  // namespace velorin::testing
