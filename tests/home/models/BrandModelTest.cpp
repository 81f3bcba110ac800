// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BrandModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/ConfigDb.h"
#include "core/ImageHelper.h"
#include "core/SettingManager.h"
#include "home/FrameHelpers.h"
#include "support/TempHome.h"

namespace velorin {
namespace {

// The process's settings database lives in one temporary home for the
// program; each test writes the brand keys it needs.
class BrandModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new test::TempHome;
        SettingManager::shareSettingManager().setConfigDbPath(home_->path() + "/ConfigData.sqlite3");
        ASSERT_TRUE(ImageHelper::writePixelBuffer(testing::solidFrame(400, 200, 0, 255, 0), brandPath()));
    }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }
    static std::string brandPath() { return home_->path() + "/brand.png"; }

    void SetUp() override {
        auto& db = ConfigDb::shared();
        db.set(BrandConfig::kFilePathKey, brandPath());
        db.set(BrandConfig::kOpenKey, "open");
        db.set(BrandConfig::kZoomKey, "50");
        db.set(BrandConfig::kTransparencyKey, "50");
        db.set(BrandConfig::kPositionKey, "rightdown");
        layer = Layer::create();
        model = std::make_unique<BrandModel>(layer, [this](const media::PixelBufferRef& picture) {
            published.push_back(picture);
        });
    }

    bool brandInScene() const {
        for (const auto& element : layer->snapshotElements())
            if (element.type() == ElementType::brand) return true;
        return false;
    }

    static test::TempHome* home_;
    std::shared_ptr<Layer> layer;
    std::unique_ptr<BrandModel> model;
    std::vector<media::PixelBufferRef> published;
};

test::TempHome* BrandModelTest::home_ = nullptr;

TEST_F(BrandModelTest, TheStoredBrandIsPublishedAndItsImageSizeWrittenBack) {
    int configs = 0;
    QObject::connect(model.get(), &BrandModel::brandDataConfigChanged, [&] { ++configs; });
    model->loadBrandConfig();
    EXPECT_EQ(configs, 1);
    const auto config = model->brandDataConfig();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->imageWidth, 400);
    EXPECT_EQ(config->imageHeight, 200);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(published.back());
    EXPECT_TRUE(brandInScene());
    EXPECT_EQ(model->brandOverlay().decodeCount(), 1);
}

TEST_F(BrandModelTest, SwitchingOffOrRemovingPublishesNoPictureAndAnUnreadableFileKeepsTheLastOne) {
    model->loadBrandConfig();
    ASSERT_EQ(published.size(), 1u);

    // An unreadable image leaves the overlay that was there: nothing published.
    ConfigDb::shared().set(BrandConfig::kFilePathKey, home_->path() + "/missing.png");
    model->applyBrand();
    EXPECT_EQ(published.size(), 1u);
    EXPECT_TRUE(brandInScene());

    // Switched off in the settings object the panel edits.
    ConfigDb::shared().set(BrandConfig::kFilePathKey, brandPath());
    model->brandDataConfig()->setBrandOpened(false);
    model->applyBrand();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_FALSE(published.back());
    EXPECT_FALSE(brandInScene());

    model->brandDataConfig()->setBrandOpened(true);
    model->applyBrand();
    ASSERT_EQ(published.size(), 3u);
    EXPECT_TRUE(published.back());
    model->removeBrand();
    ASSERT_EQ(published.size(), 4u);
    EXPECT_FALSE(published.back());
    EXPECT_FALSE(brandInScene());
}

TEST_F(BrandModelTest, NoSettingsObjectYetAppliesNothing) {
    model->applyBrand();
    EXPECT_TRUE(published.empty());
    EXPECT_FALSE(brandInScene());
}

}  // namespace
}  // namespace velorin
