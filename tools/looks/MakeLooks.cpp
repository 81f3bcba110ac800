// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the filter panel's looks into a resources folder: for each look of
// LookTable.cpp the cube file "filters/<Name> <n>.CUBE" and the 176 x 104
// preview "filters/<Name> <n>.png", the shipped photo reduced by half and
// recoloured by the engine's LUT code from that cube file. The output is the
// same on every run.
//
//   velorin_make_looks <resources folder> <photo.png>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/color/FilterHub.h"
#include "platform/imaging/Buffer.h"
#include "platform/imaging/ImageFile.h"
#include "tools/looks/LookTransform.h"

namespace {

constexpr int kPreviewWidth = 176;
constexpr int kPreviewHeight = 104;

using velorin::imaging::OwnedBuffer;

// The photo at half its size, each pixel the rounded mean of a 2 x 2 block.
OwnedBuffer halved(const velorin::imaging::Image& photo) {
    auto out = OwnedBuffer::allocate(kPreviewWidth, kPreviewHeight);
    for (int y = 0; y < kPreviewHeight; ++y)
        for (int x = 0; x < kPreviewWidth; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += photo.data()[(2 * y + dy) * photo.rowBytes() + 4 * (2 * x + dx) + c];
                out.view().row(y)[4 * x + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
    return out;
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <resources folder> <photo.png>\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/filters";
    std::filesystem::create_directories(folder);
    const auto photo = velorin::imaging::readImageFile(argv[2]);
    if (!photo || photo->width() != 2 * kPreviewWidth || photo->height() != 2 * kPreviewHeight ||
        photo->layout() != velorin::imaging::ImageLayout::bgra) {
        std::fprintf(stderr, "%s is no %dx%d picture\n", argv[2], 2 * kPreviewWidth, 2 * kPreviewHeight);
        return 1;
    }
    const OwnedBuffer plain = halved(*photo);
    for (const auto& look : velorin::looks::lookTable()) {
        const std::string base = folder + "/" + look.file;
        if (!writeText(base + ".CUBE", velorin::looks::cubeText(look))) {
            std::fprintf(stderr, "cannot write %s.CUBE\n", base.c_str());
            return 1;
        }
        auto preview = OwnedBuffer::allocate(kPreviewWidth, kPreviewHeight);
        for (int y = 0; y < kPreviewHeight; ++y)
            std::copy_n(plain.view().row(y), 4 * kPreviewWidth, preview.view().row(y));
        try {
            velorin::FilterHub hub;
            hub.loadLutModelHub(base + ".CUBE");
            hub.effectHub(preview.data(), static_cast<int32_t>(preview.rowBytes() / 4), kPreviewHeight);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", look.file, error.what());
            return 1;
        }
        const auto png = velorin::imaging::encodeImage(preview.view(), velorin::imaging::ImageFileFormat::png);
        if (png.empty() || !velorin::imaging::writeFileAtomically(base + ".png", png)) {
            std::fprintf(stderr, "cannot write %s.png\n", base.c_str());
            return 1;
        }
    }
    return 0;
}
