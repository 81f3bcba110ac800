// SPDX-License-Identifier: GPL-3.0-or-later
// Model descriptions whose picture ends cannot hold are refused, with the
// reason, before the graph is read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ml/Model.h"

namespace velorin::ml {
namespace {

// Each case supplies the JSON that follows name and kind in one input and one output entry. The
// test body splices both into a fixed model.json, loads that folder and looks for the expected
// reason in the error text. The suite runs the body once per table row, and the row's name serves
// as test name, folder name and printed value. No model.onnx is written, so load has only the
// description to judge.
struct DescriptionCase {
    const char* name;
    const char* picture;  // the "src" input's entry, after its name and kind
    const char* matte;    // the "pha" output's entry, after its name and kind
    const char* reason;
};

void PrintTo(const DescriptionCase& c, std::ostream* out) { *out << c.name; }

// The first two rows fail on graphShape: 36 rows against the picture's 18, and 4 channels against
// 3. The last two have complete guided entries, but one names an input that is not declared and
// the other's picture is 30 wide under a matte of 32.
const DescriptionCase kCases[] = {
    {"graphLargerThanPicture", R"("shape": [1, 3, 18, 32], "graphShape": [1, 3, 36, 32])",
     R"("shape": [1, 1, 18, 32])", "unreadable feature"},
    {"graphOfOtherChannels", R"("shape": [1, 3, 18, 32], "graphShape": [1, 4, 9, 16])", R"("shape": [1, 1, 18, 32])",
     "unreadable feature"},
    {"guidedWithoutCoefficientShape", R"("shape": [1, 3, 18, 32])",
     R"("shape": [1, 1, 18, 32], "guided": {"picture": "src", "scale": "a", "offset": "b"})", "unreadable feature"},
    {"guidedOfSeveralChannels", R"("shape": [1, 3, 18, 32])",
     R"("shape": [1, 2, 18, 32], "guided": {"picture": "src", "scale": "a", "offset": "b", "shape": [1, 1, 7, 14]})",
     "unreadable feature"},
    {"guidedByNoInput", R"("shape": [1, 3, 18, 32])",
     R"("shape": [1, 1, 18, 32], "guided": {"picture": "other", "scale": "a", "offset": "b", "shape": [1, 1, 7, 14]})",
     "guided by no picture"},
    {"guidedByPictureOfOtherSize", R"("shape": [1, 3, 18, 30])",
     R"("shape": [1, 1, 18, 32], "guided": {"picture": "src", "scale": "a", "offset": "b", "shape": [1, 1, 7, 14]})",
     "guided by no picture"},
};

class ModelDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(ModelDescriptionTest, IsRefusedWithTheReason) {
    const auto& c = GetParam();
    // The case name keeps the folders apart, so cases run side by side do not overwrite each
    // other's model.json.
    const auto folder = std::filesystem::temp_directory_path() / ("velorin-model-" + std::string(c.name));
    std::filesystem::create_directories(folder);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // load opens the file.
    std::ofstream(folder / "model.json") << R"({"format": 1, "graph": "model.onnx", "inputs": [{"name": "src", "kind": "image", )"
                                         << c.picture << R"(}], "outputs": [{"name": "pha", "kind": "image", )" << c.matte
                                         << "}]}";
    std::string error;
    EXPECT_FALSE(Model::load(folder.string(), {}, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, ModelDescriptionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velorin::ml
