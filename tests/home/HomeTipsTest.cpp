// SPDX-License-Identifier: GPL-3.0-or-later
// The quick settings over the preview on a controller with an adjust service
// of its own: tip chips, AI quality, blur, chroma-key hue range and the blur
// chip following the AI background setting.
#include <cmath>

#include "engine/ai/AIAjsutLabel.h"
#include "engine/color/ChromaKeyLabel.h"
#include "tests/home/CommandFixtures.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

// Checks that the quick settings and the adjust service's labels stay in step in both directions.
// A chip's whole number from 0 to 100 goes into the AI label as a fraction, and a label reported
// through metadataChangedWithAdjust() comes back to the chip once the main queue has run. The
// helpers look up the label and the chip afresh at each call and return null when there is none.
// Where a test checks the valueChanged flag, it clears it first, so that a set flag can only come
// from the write under test.
class HomeTipsTest : public OwnServiceFixture {
protected:
    AIAjsutLabelRef aiLabel() {
        // Kept in a local because get_if returns a pointer into it; the shared_ptr copied out
        // keeps the label alive after the return.
        const AdjustLabel label = service->adjustFactory()->aiRemoveAdjust->adjustMetadata()->adjustLabel();
        auto ai = std::get_if<std::shared_ptr<AIAjsutLabel>>(&label);
        return ai ? *ai : nullptr;
    }
    AdjustTipItemRef tip(TipType type) {
        for (const auto& item : model->tipItems())
            if (item->type() == type) return item;
        return nullptr;
    }
};

TEST_F(HomeTipsTest, TheFirstShowListsOneChipPerTypeAndThreeQualities) {
    std::vector<TipType> types;
    for (const auto& item : model->tipItems()) types.push_back(item->type());
    EXPECT_EQ(types, (std::vector<TipType>{TipType::blur, TipType::aiQuality, TipType::chromaKey}));
    // Blur already has a chip, so the call adds nothing and its 40 is dropped: the value stays 0.
    model->addTip(TipType::blur, 40);
    EXPECT_EQ(model->tipItems().size(), 3u);
    EXPECT_EQ(tip(TipType::blur)->value(), 0);

    std::vector<std::pair<std::string, bool>> qualities;
    for (const auto& item : model->aiQualityItems()) qualities.emplace_back(item->text(), item->selected());
    EXPECT_EQ(qualities, (std::vector<std::pair<std::string, bool>>{{"low", true}, {"medium", false}, {"high", false}}));
    EXPECT_FALSE(tipTypeFromRaw(3));
}

TEST_F(HomeTipsTest, QualityBlurAndHueRangeGoIntoTheCurrentScenesSettings) {
    auto label = aiLabel();
    ASSERT_TRUE(label);
    const auto& aiMetadata = service->adjustFactory()->aiRemoveAdjust->adjustMetadata();

    aiMetadata->setValueChanged(false);
    model->selectAIQuality(model->aiQualityItems()[1]);
    int selected = 0;
    for (const auto& item : model->aiQualityItems()) selected += item->selected();
    // The sum counts the selected items; 1 means that choosing "medium" also deselected "low".
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(model->aiQualityItems()[1]->selected());
    EXPECT_EQ(label->quality(), ModelResolutionQuality::mid);
    EXPECT_TRUE(aiMetadata->valueChanged());

    const std::pair<int, float> blurs[] = {{35, 0.35f}, {0, 0.0f}, {100, 1.0f}};
    for (const auto& [value, blur] : blurs) {
        aiMetadata->setValueChanged(false);
        // setBlur() takes its amount from the chip it is handed, so the chip is set first: 35
        // becomes 0.35 in the label.
        tip(TipType::blur)->setValue(value);
        model->setBlur(tip(TipType::blur));
        EXPECT_FLOAT_EQ(label->blur(), blur) << value;
        EXPECT_TRUE(aiMetadata->valueChanged());
    }
    // Another chip is no blur.
    model->setBlur(tip(TipType::chromaKey));
    // Still the 1.0 that the last round, with 100, left in the label.
    EXPECT_FLOAT_EQ(label->blur(), 1.0f);

    const auto& keyMetadata = service->adjustFactory()->chromaKeyAdjust->adjustMetadata();
    const AdjustLabel keyLabel = keyMetadata->adjustLabel();
    auto key = std::get<std::shared_ptr<ChromaKeyLabel>>(keyLabel);
    // Each row is the range given, then the range stored. Both ends are held within 0 to 1, so
    // -0.2 becomes 0 and 1.3 becomes 1, and a lower end that is not a number is stored as 0.
    const std::tuple<double, double, double, double> ranges[] = {
        {-0.2, 1.3, 0.0, 1.0}, {0.25, 0.5, 0.25, 0.5}, {std::nan(""), 0.7, 0.0, 0.7}};
    for (const auto& [from, to, storedFrom, storedTo] : ranges) {
        keyMetadata->setValueChanged(false);
        model->setChromaKeyHueRange(from, to);
        EXPECT_DOUBLE_EQ(key->fromHue.load(), storedFrom);
        EXPECT_DOUBLE_EQ(key->toHue.load(), storedTo);
        EXPECT_TRUE(keyMetadata->valueChanged());
    }
}

TEST_F(HomeTipsTest, TheBlurChipFollowsTheAIBackgroundSettingOnTheMainQueue) {
    auto stage = service->adjustFactory()->aiRemoveAdjust;
    int changes = 0;
    QObject::connect(model.get(), &HomeViewModel::objectChanged, [&] { ++changes; });
    // Label value and expected chip: 0.1 gives 10, and 1.7 is held to 100. The NaN row expects the
    // 100 that the row before it left, so the order of the rows matters.
    const std::pair<float, int> settings[] = {{0.1f, 10}, {0.0f, 0}, {1.7f, 100}, {NAN, 100}};
    for (const auto& [blur, chip] : settings) {
        aiLabel()->setBlur(blur);
        // Reported from a worker, as during a scene switch.
        std::thread([&] { model->metadataChangedWithAdjust(stage); }).join();
        // The worker has been joined, so its report is complete; the chip is read only after the
        // main queue has run.
        drain();
        EXPECT_EQ(tip(TipType::blur)->value(), chip) << blur;
        EXPECT_EQ(model->blurTipValue(), std::optional<int>(chip));
    }
    EXPECT_GT(changes, 0);
    // Other categories leave the chip alone.
    aiLabel()->setBlur(0.5f);
    model->metadataChangedWithAdjust(service->adjustFactory()->flipAdjust);
    drain();
    // The label now holds 0.5, so a chip that wrongly followed the flip stage's report would show
    // 50.
    EXPECT_EQ(tip(TipType::blur)->value(), 100);
}

}  // namespace
