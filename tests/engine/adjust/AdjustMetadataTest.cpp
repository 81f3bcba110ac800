// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/AdjustMetadata.h"

#include <gtest/gtest.h>

#include "engine/adjust/AdjustFactory.h"
#include "engine/adjust/AdjustMetadataWithDevice.h"

namespace velorin {
namespace {

// Pins down the setting object that a stage carries: its change flag, its category and action
// codes, and how its label reads as an integer or a float. The tests go from a bare object,
// through conversions between raw numbers and codes, to the stages a factory builds. No service or
// frame is involved, and each test makes its own objects, so their order does not matter.
TEST(AdjustMetadata, StartsChangedWithZeroCodesAndNoLabel) {
    AdjustMetadata metadata;
    EXPECT_TRUE(metadata.valueChanged());
    EXPECT_EQ(metadata.adjustCategory(), AdjustCategory::none);
    EXPECT_EQ(metadata.adjustAction(), AdjustAction::none);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(metadata.adjustLabel()));
    // Taking the flag also clears it, so the second take gives false; the plain read above left it
    // set.
    EXPECT_TRUE(metadata.takeValueChanged());
    EXPECT_FALSE(metadata.takeValueChanged());
}

TEST(AdjustMetadata, CodesFromRawValues) {
    EXPECT_EQ(adjustCategoryFromRaw(9), AdjustCategory::camera);
    EXPECT_EQ(adjustCategoryFromRaw(0), AdjustCategory::none);
    // 9 is the last category, so 10 and -1 lie just outside the range and give an empty optional,
    // not none.
    EXPECT_EQ(adjustCategoryFromRaw(10), std::nullopt);
    EXPECT_EQ(adjustCategoryFromRaw(-1), std::nullopt);
    EXPECT_EQ(adjustActionFromRaw(25), AdjustAction::resetCamera);
    EXPECT_EQ(adjustActionFromRaw(26), std::nullopt);
    EXPECT_EQ(adjustActionFromRaw(-1), std::nullopt);
    // Unnamed raw values exist and compare by their number.
    EXPECT_EQ(adjustActionFromRaw(5), adjustActionFromRaw(5));
    // Two empty optionals would compare equal, so only this check shows that 5 and 6 are not both
    // rejected.
    EXPECT_NE(adjustActionFromRaw(5), adjustActionFromRaw(6));
    // The numbers the phones and panels rely on.
    const std::pair<AdjustAction, int64_t> actions[] = {
        {AdjustAction::zoom, 1},          {AdjustAction::flip, 2},           {AdjustAction::rotateLeft, 3},
        {AdjustAction::rotateRight, 4},   {AdjustAction::aiRemove, 7},       {AdjustAction::transparency, 9},
        {AdjustAction::exposure, 10},     {AdjustAction::aiBlur, 11},        {AdjustAction::resolution, 12},
        {AdjustAction::switchCamera, 14}, {AdjustAction::doubleCamera, 15},  {AdjustAction::backgroundReplace, 16},
        {AdjustAction::whiteBalanceTemperature, 17}, {AdjustAction::whiteBalanceTint, 18},
        {AdjustAction::brightness, 20},   {AdjustAction::contrast, 21},      {AdjustAction::saturation, 22},
        {AdjustAction::torch, 23},        {AdjustAction::torchLevel, 24},    {AdjustAction::resetCamera, 25}};
    for (const auto& [action, raw] : actions) EXPECT_EQ(rawValue(action), raw);
    EXPECT_EQ(rawValue(AdjustCategory::transform), 1);
    EXPECT_EQ(rawValue(AdjustCategory::aiBackground), 3);
    EXPECT_EQ(rawValue(AdjustCategory::lutFilter), 5);
}

TEST(AdjustMetadata, LabelAsThePhoneCarriesIt) {
    AdjustMetadata metadata;
    // Floats lose their fraction toward zero, so -2.9 gives -2, not -3. 1e30 does not fit into 64
    // bits and gives 0. Text counts by its leading digits, and without any it gives 0, as an unset
    // label does.
    const std::pair<AdjustLabel, int64_t> cases[] = {
        {AdjustLabel{int64_t{-270}}, -270}, {AdjustLabel{2.9f}, 2},       {AdjustLabel{-2.9f}, -2},
        {AdjustLabel{1e30f}, 0},            {AdjustLabel{std::string("42px")}, 42},
        {AdjustLabel{std::string("x")}, 0}, {AdjustLabel{}, 0}};
    for (const auto& [label, expected] : cases) {
        metadata.setAdjustLabel(label);
        EXPECT_EQ(metadata.integerLabel(), expected);
    }
    metadata.setAdjustLabel(int64_t{1});
    EXPECT_EQ(metadata.floatLabel(), 1.0f);
    // Text never reads as a float, even when it spells a number, though integerLabel() does parse
    // text.
    metadata.setAdjustLabel(std::string("0.5"));
    EXPECT_EQ(metadata.floatLabel(), std::nullopt);
}

TEST(AdjustMetadata, StagesStartWithTheirLabelAndPlace) {
    AdjustFactory factory;
    // Chains run in ascending id, so flip comes before rotation, and transparency after both.
    EXPECT_EQ(factory.flipAdjust->sequenceID(), 1);
    EXPECT_EQ(factory.rotationAdjust->sequenceID(), 2);
    EXPECT_EQ(factory.transparencyAdjust->sequenceID(), 6);
    // std::get throws if the label holds another type, so these lines check the stored type as
    // well as the value.
    EXPECT_EQ(std::get<int64_t>(factory.flipAdjust->adjustMetadata()->adjustLabel()), 0);
    EXPECT_EQ(std::get<int64_t>(factory.rotationAdjust->adjustMetadata()->adjustLabel()), 0);
    EXPECT_EQ(std::get<float>(factory.transparencyAdjust->adjustMetadata()->adjustLabel()), 1.0f);
    EXPECT_FALSE(factory.flipAdjust->localAdjust());
    EXPECT_FALSE(factory.flipAdjust->channel());
    EXPECT_FALSE(factory.flipAdjust->delegate());

    auto metadata = factory.flipAdjust->adjustMetadata();
    AdjustMetadataWithDevice addressed(nullptr, metadata);
    EXPECT_EQ(addressed.metaData, metadata);  // shared, never copied
}

}  // namespace
}  // namespace velorin
