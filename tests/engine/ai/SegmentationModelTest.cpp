// SPDX-License-Identifier: GPL-3.0-or-later
// The three model archives of the build: unpacked, loaded and run on a real
// photo of a person.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "engine/ai/MLP.h"
#include "engine/ai/ModelResolutionQuality.h"
#include "engine/ai/PersonSegment.h"
#include "engine/ai/TestFrames.h"
#include "support/TempHome.h"

namespace velorin {
namespace {

// Runs the person segmentation models end to end, from the zip in the build's resources to the
// matte and the recurrent state. Each parameterized test unpacks the archive of one quality into a
// temporary home, loads it, deletes the folder and predicts on the test photo. The outputs r1o to
// r4o of one prediction are the state inputs of the next, and the tests compare mattes and states
// across frames and across two convolution backends. A last test feeds inputs of the wrong shape
// and expects an error that names the input.
struct ModelCase {
    ModelResolutionQuality quality;
    std::vector<int> r1Shape;
    std::vector<int> r4Shape;
};

void PrintTo(const ModelCase& c, std::ostream* out) { *out << modelArchiveName(c.quality); }

class SegmentationModelTest : public ::testing::TestWithParam<ModelCase> {
protected:
    // Built anew for each test; the unpacked folder must appear in its .cache.
    test::TempHome home;
};

TEST_P(SegmentationModelTest, MatteSeparatesThePersonAndStateCarriesOver) {
    const ModelCase& c = GetParam();
    const auto size = modelInputSize(c.quality);
    auto folder = MLP::unpack(std::string(modelArchiveName(c.quality)));
    ASSERT_TRUE(folder) << "the build's resources lack " << modelArchiveName(c.quality) << ".zip";
    EXPECT_EQ(std::filesystem::path(*folder).parent_path(), std::filesystem::path(home.path()) / ".cache");
    std::string error;
    auto model = PersonSegment::load(*folder, {}, &error);
    // Deleted before the first prediction, so the loaded model must not need its files any more.
    std::filesystem::remove_all(*folder);
    ASSERT_TRUE(model) << error;
    ASSERT_EQ(model->model().input("r1i")->shape, c.r1Shape);
    ASSERT_EQ(model->model().input("r4i")->shape, c.r4Shape);

    auto photo = test::personPhoto(size.width, size.height);
    ASSERT_TRUE(photo);
    // First frame without recurrent inputs: they are simply left out.
    auto first = model->prediction(PersonSegmentInput(photo), &error);
    ASSERT_TRUE(first) << error;
    auto pha = first->pha();
    ASSERT_TRUE(pha);
    ASSERT_EQ(pha->width(), size.width);
    ASSERT_EQ(pha->height(), size.height);
    ASSERT_EQ(first->r1o()->shape(), c.r1Shape);
    const int w = size.width, h = size.height;
    // The astronaut's chest, and three background corners.
    EXPECT_GT(test::meanOf(pha, w * 40 / 100, h * 45 / 100, w / 10, h / 10), 0.9);
    // Top left, top right and bottom right. On a 320x180 matte each patch is 20x11 pixels, and the
    // last starts at (300, 169).
    EXPECT_LT(test::meanOf(pha, 0, 0, w / 16, h / 16), 0.1);
    EXPECT_LT(test::meanOf(pha, w - w / 16, 0, w / 16, h / 16), 0.1);
    EXPECT_LT(test::meanOf(pha, w - w / 16, h - h / 16, w / 16, h / 16), 0.1);

    // The same frame again with the state fed back changes the matte little.
    const auto state = first->r4o();
    // A copy of the values, since `state` refers to the output itself and would show any later
    // overwriting.
    const std::vector<float> firstState(state->data(), state->data() + state->count());
    auto second = model->prediction(
        PersonSegmentInput(photo, first->r1o(), first->r2o(), first->r3o(), first->r4o()), &error);
    ASSERT_TRUE(second) << error;
    // Each prediction's outputs are its own: the next one leaves them as they were.
    EXPECT_TRUE(std::equal(firstState.begin(), firstState.end(), state->data()));
    // With the same photo, a model that ignored the state would repeat its first result, so the
    // new state has to differ.
    EXPECT_FALSE(std::equal(firstState.begin(), firstState.end(), second->r4o()->data()));
    double diff = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            diff += std::abs(int(pha->baseAddress()[y * pha->bytesPerRow() + x]) -
                             int(second->pha()->baseAddress()[y * second->pha()->bytesPerRow() + x]));
    // The mean difference per pixel as a share of full scale: 0.03 is about 7.6 of 255 levels.
    EXPECT_LT(diff / (255.0 * w * h), 0.03);
}

// The convolutions on oneDNN and on OpenCV give the same matte and state,
// up to rounding.
TEST_P(SegmentationModelTest, OneDnnConvolutionsMatchOpenCvs) {
    const ModelCase& c = GetParam();
    const auto size = modelInputSize(c.quality);
    auto folder = MLP::unpack(std::string(modelArchiveName(c.quality)));
    ASSERT_TRUE(folder);
    ml::ModelConfiguration openCv;
    // Only the reference turns the oneDNN convolutions off; the other model keeps the default
    // configuration.
    openCv.dnnlConvolutions = false;
    std::string error;
    auto reference = PersonSegment::load(*folder, openCv, &error);
    ASSERT_TRUE(reference) << error;
    auto model = PersonSegment::load(*folder, {}, &error);
    ASSERT_TRUE(model) << error;
    // Both models load from this one folder, so it can go only after the second load.
    std::filesystem::remove_all(*folder);

    auto photo = test::personPhoto(size.width, size.height);
    ASSERT_TRUE(photo);
    auto expected = reference->prediction(PersonSegmentInput(photo), &error);
    ASSERT_TRUE(expected) << error;
    auto actual = model->prediction(PersonSegmentInput(photo), &error);
    ASSERT_TRUE(actual) << error;
    // These belong to the first frame; the loop further down replaces `actual` and `expected`.
    const auto& a = actual->pha();
    const auto& e = expected->pha();
    int worst = 0;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            worst = std::max(worst, std::abs(int(a->baseAddress()[y * a->bytesPerRow() + x]) -
                                             int(e->baseAddress()[y * e->bytesPerRow() + x])));
    // A limit for the single worst pixel, not an average: no pixel may be more than 2 levels
    // apart.
    EXPECT_LE(worst, 2);
    const auto& s = actual->r4o();
    const auto& t = expected->r4o();
    ASSERT_EQ(s->shape(), t->shape());
    float stateWorst = 0;
    for (std::size_t i = 0; i < s->count(); ++i)
        stateWorst = std::max(stateWorst, std::abs(s->data()[i] - t->data()[i]));
    EXPECT_LT(stateWorst, 1e-3f);

    // Thirty frames of a moving picture, each model fed its own state: the
    // mattes stay together (99 % of the pixels within 4/255).
    for (int frame = 1; frame <= 30; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Shifted from the original photo each time, so the offset is 2 pixels in frame 1 and 60
        // in frame 30.
        auto moved = test::shiftedPhoto(photo, frame * 2);
        // The arguments are read from the previous result before the assignment replaces it.
        expected = reference->prediction(
            PersonSegmentInput(moved, expected->r1o(), expected->r2o(), expected->r3o(), expected->r4o()), &error);
        ASSERT_TRUE(expected) << error;
        actual = model->prediction(
            PersonSegmentInput(moved, actual->r1o(), actual->r2o(), actual->r3o(), actual->r4o()), &error);
        ASSERT_TRUE(actual) << error;
        // Looser than the first frame's limit, since small differences now feed back through the
        // state. Of the 57600 pixels of a 320x180 matte, about 576 may differ by more than 4
        // levels.
        EXPECT_LE(test::percentileDifference(actual->pha(), expected->pha(), 0.99), 4);
    }
}

// The last two sizes of r4 are those of r1 divided by eight and rounded up: 90x160 gives 12x20,
// and 68x120 gives 9x15.
INSTANTIATE_TEST_SUITE_P(
    Qualities, SegmentationModelTest,
    ::testing::Values(ModelCase{ModelResolutionQuality::low, {1, 16, 68, 120}, {1, 64, 9, 15}},
                      ModelCase{ModelResolutionQuality::mid, {1, 16, 68, 120}, {1, 64, 9, 15}},
                      ModelCase{ModelResolutionQuality::normal, {1, 16, 90, 160}, {1, 64, 12, 20}}));

TEST(SegmentationModel, WrongInputsAreRefusedWithAReason) {
    test::TempHome home;
    auto folder = MLP::unpack("PersonSegmentL");
    ASSERT_TRUE(folder);
    auto model = PersonSegmentL::load(*folder, {});
    std::filesystem::remove_all(*folder);
    ASSERT_TRUE(model);
    std::string error;
    // A frame of another size, and a state of the wrong shape.
    EXPECT_FALSE(model->prediction(PersonSegmentInput(test::personPhoto(640, 360)), &error));
    // The message has to name the refused input, here the frame.
    EXPECT_NE(error.find("src"), std::string::npos);
    // Only the last two sizes are wrong. The frame passed with it has the right size, so the
    // refusal must come from the state.
    auto wrong = std::make_shared<ml::MultiArray>(std::vector<int>{1, 16, 10, 10});
    EXPECT_FALSE(model->prediction(PersonSegmentInput(test::personPhoto(320, 180), wrong), &error));
    EXPECT_NE(error.find("r1i"), std::string::npos);
}

}  // namespace
}  // namespace velorin
