// SPDX-License-Identifier: GPL-3.0-or-later
// The network's two ends at the picture's size, computed outside it, against
// what OpenCV's own layers computed there: the picture scaled to the
// encoder's size by a bilinear resize layer, and the matte made from the
// coefficient planes each enlarged by one, scaled by the picture's channel
// mean, offset and clipped.

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/ml/GuidedMatte.h"
#include "platform/ml/LinearTaps.h"
#include "platform/ml/TensorRows.h"

namespace velorin::ml {
namespace {

// OpenCV's resize layer as the ONNX importer makes it for a linear resize
// with half-pixel centres, run on `planes` (1 x C x H x W).
cv::Mat resizeLayer(const cv::Mat& planes, int width, int height) {
    cv::dnn::LayerParams params;
    params.name = "resize";
    params.type = "Resize";
    params.set("interpolation", "bilinear");
    params.set("half_pixel_centers", true);
    params.set("height", height);
    params.set("width", width);
    cv::dnn::Net net;
    net.addLayerToPrev(params.name, params.type, params);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setInput(planes);
    return net.forward().clone();
}

std::vector<uint8_t> randomPicture(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bgra(4 * static_cast<std::size_t>(width) * height);
    for (auto& v : bgra) v = static_cast<uint8_t>(random());
    return bgra;
}

struct Sizes {
    const char* name;
    int width, height;            // the picture's
    int smallWidth, smallHeight;  // the encoder's, or the coefficients'
};

void PrintTo(const Sizes& s, std::ostream* out) { *out << s.name; }

// The three qualities' ratios at a smaller size, a picture kept at its
// size, and a coefficient plane of one value.
const Sizes kSizes[] = {{"quarter", 320, 180, 80, 45},          {"threeQuarters", 320, 180, 240, 135},
                        {"threeEighths", 640, 360, 240, 135},   {"boxFiltered", 320, 180, 78, 43},
                        {"sameSize", 37, 21, 37, 21},           {"onePixel", 9, 5, 1, 1}};

class PictureEndsTest : public ::testing::TestWithParam<Sizes> {};

TEST_P(PictureEndsTest, ScaledPictureIsTheResizeLayersPlanes) {
    const Sizes& s = GetParam();
    const auto bgra = randomPicture(s.width, s.height, 3);
    const int full[] = {1, 3, s.height, s.width};
    cv::Mat planes(4, full, CV_32F);
    const std::size_t plane = static_cast<std::size_t>(s.width) * s.height;
    float* p = planes.ptr<float>();
    for (int y = 0; y < s.height; ++y)
        bgraRowToPlanes(bgra.data() + 4 * static_cast<std::size_t>(y) * s.width, p + y * s.width,
                        p + plane + y * s.width, p + 2 * plane + y * s.width, s.width);
    const cv::Mat expected = resizeLayer(planes, s.smallWidth, s.smallHeight);

    const auto columns = LinearTaps::make(s.width, s.smallWidth);
    const auto rows = LinearTaps::make(s.height, s.smallHeight);
    const int small[] = {1, 3, s.smallHeight, s.smallWidth};
    cv::Mat actual(4, small, CV_32F, cv::Scalar(-1));
    const std::size_t smallPlane = static_cast<std::size_t>(s.smallWidth) * s.smallHeight;
    float* a = actual.ptr<float>();
    const std::size_t stride = 4 * static_cast<std::size_t>(s.width);
    for (int y = 0; y < s.smallHeight; ++y) {
        const std::size_t o = static_cast<std::size_t>(y) * s.smallWidth;
        scaledBgraRowToPlanes(bgra.data() + rows.first[y] * stride, bgra.data() + rows.second[y] * stride,
                              rows.weight[y], columns, a + o, a + smallPlane + o, a + 2 * smallPlane + o,
                              s.smallWidth);
    }
    ASSERT_EQ(actual.size, expected.size);
    EXPECT_LE(cv::norm(actual, expected, cv::NORM_INF), 1e-5);
}

TEST_P(PictureEndsTest, MatteIsTheEnlargedCoefficientsOverTheChannelMean) {
    const Sizes& s = GetParam();
    const auto bgra = randomPicture(s.width, s.height, 5);
    const int coefficientShape[] = {1, 1, s.smallHeight, s.smallWidth};
    cv::Mat scale(4, coefficientShape, CV_32F), offset(4, coefficientShape, CV_32F);
    // Wide enough that some of the matte is clipped at either end.
    cv::RNG(7).fill(scale, cv::RNG::UNIFORM, -2.0, 3.0);
    cv::RNG(9).fill(offset, cv::RNG::UNIFORM, -0.8, 0.8);
    const cv::Mat scaleUp = resizeLayer(scale, s.width, s.height);
    const cv::Mat offsetUp = resizeLayer(offset, s.width, s.height);
    std::vector<uint8_t> expected(static_cast<std::size_t>(s.width) * s.height);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const float w = 0.33333334f;  // the mean's convolution weights
        const float mean = bgra[4 * i + 2] / 255.0f * w + bgra[4 * i + 1] / 255.0f * w + bgra[4 * i] / 255.0f * w;
        const float v = std::clamp(scaleUp.ptr<float>()[i] * mean + offsetUp.ptr<float>()[i], 0.0f, 1.0f);
        unitRowToBytesPlain(&v, &expected[i], 1);
    }

    const GuidedMatte matte(s.width, s.height, s.smallWidth, s.smallHeight);
    // One band, and bands of uneven heights each with rows of their own
    // (a band starts with no coefficient row enlarged).
    for (int bands : {1, 3, 7}) {
        SCOPED_TRACE("bands " + std::to_string(bands));
        std::vector<uint8_t> actual(expected.size() + 3, 0x55);  // the last bytes must stay
        std::vector<GuidedMatte::BandRows> rows(static_cast<std::size_t>(bands));
        for (int b = 0; b < bands; ++b)
            matte.compute(scale.ptr<float>(), offset.ptr<float>(), bgra.data(), 4 * static_cast<std::size_t>(s.width),
                          actual.data(), static_cast<std::size_t>(s.width), s.height * b / bands,
                          s.height * (b + 1) / bands, rows[static_cast<std::size_t>(b)]);
        int worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(actual[i] - expected[i]));
        EXPECT_LE(worst, 1);
        EXPECT_EQ(actual[expected.size()], 0x55);
        EXPECT_EQ(actual.back(), 0x55);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureEndsTest, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velorin::ml
