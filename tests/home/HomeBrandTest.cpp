// SPDX-License-Identifier: GPL-3.0-or-later
// The brand overlay through the home controller: the stored brand settings
// and image at start, the placement written back into the settings object,
// the preview picture, a resize that re-places without decoding again, and
// switching the brand off.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/AppFolders.h"
#include "core/ConfigDb.h"
#include "core/ImageHelper.h"
#include "home/FrameHelpers.h"
#include "home/HomeFixture.h"

namespace velorin::testing {
namespace {

class HomeBrandTest : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        const std::string brandPath = home->path() + "/brand.png";
        ASSERT_TRUE(ImageHelper::writePixelBuffer(solidFrame(400, 200, 0, 255, 0), brandPath));
        // The table the controller reads: the process opens it once.
        ConfigDb& db = ConfigDb::shared();
        db.set("BrandFilePath", brandPath);
        db.set("BrandOpen", "open");
        db.set("BrandZoom", "50");
        db.set("BrandTransparency", "50");
        db.set("BrandPosition", "rightdown");
    }
    bool brandInScene() const {
        const auto elements = model->layer()->snapshotElements();
        return std::any_of(elements.begin(), elements.end(),
                           [](const SceneElement& e) { return e.type() == ElementType::brand && e.z_deep() == 3; });
    }
};

TEST_F(HomeBrandTest, TheStoredBrandIsPlacedPublishedAndFollowsThePreview) {
    model->resizePreview(788, 458);
    startModel();
    const auto config = model->brandDataConfig();
    ASSERT_TRUE(config);
    // The stored file is decoded off the main thread; the brand shows once it is.
    ASSERT_TRUE(runUntil([&] { return brandInScene() && model->brandFrame(); }));
    EXPECT_EQ(config->imageWidth, 400);
    EXPECT_EQ(config->imageHeight, 200);
    EXPECT_DOUBLE_EQ(config->offset_x(), 612);  // 788 - 160 - 16
    EXPECT_DOUBLE_EQ(config->offset_y(), 362);  // 458 - 80 - 16
    EXPECT_TRUE(brandInScene());
    const auto frame = model->brandFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 160);
    EXPECT_EQ(frame->height(), 80);
    EXPECT_NEAR(frame->pixels().row(40)[4 * 80 + 3], 128, 1);  // transparency 50

    // A resize places the overlay anew from the picture already decoded.
    model->resizePreview(1280, 720);
    drain();
    EXPECT_DOUBLE_EQ(config->offset_x(), 1104);
    EXPECT_DOUBLE_EQ(config->offset_y(), 624);
    EXPECT_EQ(model->brandModel().decodeCount(), 1);

    config->setBrandOpened(false);
    model->applyBrand();
    drain();
    EXPECT_FALSE(model->brandFrame());
    EXPECT_FALSE(brandInScene());
}

TEST_F(HomeBrandTest, ShownThenRemovedAtOnceLeavesNoPreviewPicture) {
    startModel();
    const auto config = model->brandDataConfig();
    ASSERT_TRUE(config);
    ASSERT_TRUE(runUntil([&] { return brandInScene(); }));
    config->setBrandOpened(true);
    model->applyBrand();
    config->setBrandOpened(false);
    model->applyBrand();
    drain();
    EXPECT_FALSE(model->brandFrame());
}

}  // namespace
}  // namespace velorin::testing
