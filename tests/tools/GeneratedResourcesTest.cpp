// SPDX-License-Identifier: GPL-3.0-or-later
// The filter looks and built-in backgrounds the build writes: readable by the
// engine, all different, true to their transforms through the engine's LUT
// code, and the same bytes on every run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/color/FilterHub.h"
#include "engine/color/LutCubeFile.h"
#include "platform/bundle/Bundle.h"
#include "platform/imaging/ImageFile.h"
#include "tools/looks/LookTransform.h"
#include "BuildPaths.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

std::string filtersFolder() { return bundle::resourcesFolder() + "/filters"; }

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a generator into a fresh folder; that folder, empty on failure.
std::string runInto(const std::string& command, const std::string& arguments) {
    char pattern[] = "/tmp/velorin-generated-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string line = "'" + command + "' '" + folder + "' " + arguments;
    const int status = std::system(line.c_str());
    return status == 0 ? folder : std::string();
}

// Every file below `a` has the same bytes below `b`, and the reverse.
void expectSameFiles(const fs::path& a, const fs::path& b, const std::string& sub) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(a / sub)) {
        ++count;
        const auto other = b / sub / entry.path().filename();
        ASSERT_TRUE(fs::exists(other)) << other;
        EXPECT_EQ(readBytes(entry.path()), readBytes(other)) << entry.path().filename();
    }
    EXPECT_EQ(count, std::size_t(std::distance(fs::directory_iterator(b / sub), fs::directory_iterator())));
}

TEST(GeneratedLooks, ThirtyFiveCubesOfSize33AllDifferent) {
    const auto& table = looks::lookTable();
    ASSERT_EQ(table.size(), 35u);
    std::vector<LutCube> cubes;
    for (const auto& look : table) {
        const std::string path = filtersFolder() + "/" + look.file + ".CUBE";
        ASSERT_NO_THROW(cubes.push_back(LutCubeFile::read(path))) << path;
        EXPECT_EQ(cubes.back().size, 33u);
        EXPECT_TRUE(fs::is_regular_file(filtersFolder() + "/" + look.file + ".png")) << look.file;
    }
    // Visibly different: the mean gap between two tables' entries.
    for (std::size_t i = 0; i < cubes.size(); ++i)
        for (std::size_t j = i + 1; j < cubes.size(); ++j) {
            double sum = 0;
            for (std::size_t k = 0; k < cubes[i].table.size(); ++k)
                sum += std::abs(int(cubes[i].table[k]) - int(cubes[j].table[k]));
            EXPECT_GT(sum / cubes[i].table.size(), 4.0) << table[i].file << " and " << table[j].file;
        }
}

TEST(GeneratedLooks, FramesGetTheLooksTrueColours) {
    // 64 colours of a 4 x 4 x 4 grid through the engine, each against the
    // transform of its true colour. The engine interpolates 33 entries an axis
    // trilinearly, shifts the frame's red byte (the cube's blue axis) by half
    // a cell (-0.5/33) and truncates: for these smooth transforms that stays
    // within 6 levels (3 at the time of writing).
    constexpr int kBound = 6;
    int worst = 0;
    for (const auto& look : looks::lookTable()) {
        FilterHub hub;
        hub.loadLutModelHub(filtersFolder() + "/" + look.file + ".CUBE");
        std::vector<uint8_t> pixels;
        for (int r = 0; r < 4; ++r)
            for (int g = 0; g < 4; ++g)
                for (int b = 0; b < 4; ++b)
                    pixels.insert(pixels.end(), {uint8_t(b * 85), uint8_t(g * 85), uint8_t(r * 85), 255});
        const std::vector<uint8_t> before = pixels;
        hub.effectHub(pixels.data(), 64, 1);
        for (std::size_t i = 0; i < before.size(); i += 4) {
            const auto expected = looks::apply(look, {before[i + 2] / 255.0, before[i + 1] / 255.0, before[i] / 255.0});
            const int e[3] = {int(expected[2] * 255), int(expected[1] * 255), int(expected[0] * 255)};  // b, g, r
            for (int c = 0; c < 3; ++c) {
                const int gap = std::abs(int(pixels[i + c]) - e[c]);
                worst = std::max(worst, gap);
                EXPECT_LE(gap, kBound) << look.file << " colour " << i / 4 << " channel " << c;
            }
            EXPECT_EQ(pixels[i + 3], 255);
        }
    }
    std::printf("largest gap to the transform: %d levels\n", worst);
}

TEST(GeneratedLooks, PreviewsShowTheLookOnThePhoto) {
    const auto photo = imaging::readImageFile(std::string(VELORIN_SOURCE_DIR) + "/tools/looks/astronaut.png");
    ASSERT_TRUE(photo);
    for (const auto& look : looks::lookTable()) {
        const auto preview = imaging::readImageFile(filtersFolder() + "/" + look.file + ".png");
        ASSERT_TRUE(preview) << look.file;
        ASSERT_EQ(preview->width(), 176);
        ASSERT_EQ(preview->height(), 104);
        // Against the photo itself at half size (one pixel of each 2 x 2 block).
        double sum = 0;
        for (int y = 0; y < 104; ++y)
            for (int x = 0; x < 176; ++x)
                for (int c = 0; c < 3; ++c)
                    sum += std::abs(int(preview->data()[y * preview->rowBytes() + 4 * x + c]) -
                                    int(photo->data()[2 * y * photo->rowBytes() + 8 * x + c]));
        EXPECT_GT(sum / (176.0 * 104 * 3), 5.0) << look.file;
    }
}

TEST(GeneratedLooks, AnotherRunWritesTheSameBytes) {
    const std::string again =
        runInto(VELORIN_MAKE_LOOKS, "'" + std::string(VELORIN_SOURCE_DIR) + "/tools/looks/astronaut.png'");
    ASSERT_FALSE(again.empty());
    expectSameFiles(bundle::resourcesFolder(), again, "filters");
    fs::remove_all(again);
}

TEST(GeneratedBackgrounds, TenPicturesWithTheirCellsTheSameEveryRun) {
    std::vector<imaging::ImageRef> pictures;
    for (int i = 1; i <= 10; ++i) {
        const auto picture = bundle::pathForResource("images/bg_" + std::to_string(i), "jpg");
        const auto cell = bundle::pathForResource("images/bg_t_" + std::to_string(i), "png");
        ASSERT_TRUE(picture && cell) << i;
        pictures.push_back(imaging::readImageFile(*picture));
        const auto small = imaging::readImageFile(*cell);
        ASSERT_TRUE(pictures.back() && small) << i;
        EXPECT_EQ(pictures.back()->width(), 1280);
        EXPECT_EQ(pictures.back()->height(), 720);
        EXPECT_EQ(small->width(), 176);
        EXPECT_EQ(small->height(), 104);
    }
    for (int i = 0; i < 10; ++i)
        for (int j = i + 1; j < 10; ++j) {
            double sum = 0;
            for (int y = 0; y < 720; y += 8)
                for (int x = 0; x < 1280; x += 8)
                    for (int c = 0; c < 3; ++c)
                        sum += std::abs(int(pictures[i]->data()[y * pictures[i]->rowBytes() + 4 * x + c]) -
                                        int(pictures[j]->data()[y * pictures[j]->rowBytes() + 4 * x + c]));
            EXPECT_GT(sum / (160.0 * 90 * 3), 10.0) << i + 1 << " and " << j + 1;
        }
    const std::string again = runInto(VELORIN_MAKE_BACKGROUNDS, "");
    ASSERT_FALSE(again.empty());
    for (int i = 1; i <= 10; ++i)
        for (const std::string& name : {"bg_" + std::to_string(i) + ".jpg", "bg_t_" + std::to_string(i) + ".png"})
            EXPECT_EQ(readBytes(bundle::resourcesFolder() + "/images/" + name), readBytes(again + "/images/" + name))
                << name;
    fs::remove_all(again);
}

}  // namespace
}  // namespace velorin
