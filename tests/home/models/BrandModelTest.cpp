// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BrandModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

#include "core/ConfigDb.h"
#include "core/ImageHelper.h"
#include "core/SettingManager.h"
#include "home/FrameHelpers.h"
#include "platform/dispatch/RunLoop.h"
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

    // Runs the main queue until `done` holds (bounded).
    static bool runUntil(const std::function<bool()>& done) {
        return dispatch::RunLoop::runUntil(done, std::chrono::seconds(10));
    }
    // Loads the stored brand and waits until its file has been looked at.
    void loadAndWait() {
        model->loadBrandConfig();
        ASSERT_TRUE(runUntil([&] { return !model->looking() && !published.empty(); }));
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
    // The file is decoded off the main thread: nothing is shown before the
    // main queue hands the picture over.
    EXPECT_TRUE(published.empty());
    EXPECT_FALSE(brandInScene());
    ASSERT_TRUE(runUntil([&] { return !model->looking() && !published.empty(); }));
    EXPECT_EQ(config->imageWidth, 400);
    EXPECT_EQ(config->imageHeight, 200);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(published.back());
    EXPECT_TRUE(brandInScene());
    EXPECT_EQ(model->decodeCount(), 1);
}

TEST_F(BrandModelTest, SwitchingOffOrRemovingPublishesNoPictureAndAnUnreadableFileKeepsTheLastOne) {
    ASSERT_NO_FATAL_FAILURE(loadAndWait());
    ASSERT_EQ(published.size(), 1u);

    // An unreadable image leaves the overlay that was there: nothing published.
    ConfigDb::shared().set(BrandConfig::kFilePathKey, home_->path() + "/missing.png");
    model->applyBrand();
    ASSERT_TRUE(runUntil([&] { return !model->looking(); }));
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

TEST_F(BrandModelTest, AFileIsDecodedAgainOnlyOnceItHasChanged) {
    ASSERT_NO_FATAL_FAILURE(loadAndWait());
    ASSERT_EQ(model->decodeCount(), 1);
    // Laid out again from the picture held: each apply shows it at once.
    for (int i = 0; i < 3; ++i) model->applyBrand();
    EXPECT_EQ(published.size(), 4u);
    ASSERT_TRUE(runUntil([&] { return !model->looking(); }));
    EXPECT_EQ(model->decodeCount(), 1);

    // Another picture under the same name: the previous one is shown until
    // the new one is decoded.
    const std::string path = home_->path() + "/changing.png";
    ASSERT_TRUE(ImageHelper::writePixelBuffer(testing::solidFrame(400, 200, 0, 255, 0), path));
    ConfigDb::shared().set(BrandConfig::kFilePathKey, path);
    model->applyBrand();
    ASSERT_TRUE(runUntil([&] { return !model->looking() && model->decodeCount() == 2; }));
    ASSERT_TRUE(ImageHelper::writePixelBuffer(testing::solidFrame(200, 100, 0, 0, 255), path));
    model->applyBrand();
    EXPECT_EQ(model->brandDataConfig()->imageWidth, 400);
    ASSERT_TRUE(runUntil([&] { return model->brandDataConfig()->imageWidth == 200 && !model->looking(); }));
    EXPECT_EQ(model->decodeCount(), 3);
    EXPECT_EQ(published.back()->width(), 160);

    // A file that is no picture is tried once, and again only once it has changed.
    std::ofstream(path) << "not a picture";
    for (int i = 0; i < 3; ++i) {
        model->applyBrand();
        ASSERT_TRUE(runUntil([&] { return !model->looking(); }));
    }
    EXPECT_EQ(model->decodeCount(), 4);
    EXPECT_EQ(model->brandDataConfig()->imageWidth, 200) << "the last picture stays";
    EXPECT_TRUE(brandInScene());
    ASSERT_TRUE(ImageHelper::writePixelBuffer(testing::solidFrame(300, 300, 0, 0, 255), path));
    model->applyBrand();
    ASSERT_TRUE(runUntil([&] { return model->brandDataConfig()->imageWidth == 300; }));
    EXPECT_EQ(model->decodeCount(), 5);
}

TEST_F(BrandModelTest, SwitchedOffBeforeItsFileIsDecodedNothingShows) {
    model->loadBrandConfig();
    model->brandDataConfig()->setBrandOpened(false);
    model->applyBrand();
    ASSERT_TRUE(runUntil([&] { return !model->looking() && model->decodeCount() == 1; }));
    EXPECT_FALSE(brandInScene());
    ASSERT_FALSE(published.empty());
    EXPECT_FALSE(published.back());
}

TEST_F(BrandModelTest, ALogoImportedWhileTheStoredOneIsDecodedStaysAndIsNotDecodedAgain) {
    model->loadBrandConfig();  // the stored logo's decoding starts
    const std::string imported = home_->path() + "/imported.png";
    ASSERT_TRUE(ImageHelper::writePixelBuffer(testing::solidFrame(300, 100, 0, 0, 255), imported));
    const auto config = model->brandDataConfig();
    config->importedPath = imported;
    config->importedPicture = BrandPicture::load(imported);
    ConfigDb::shared().set(BrandConfig::kFilePathKey, imported);
    model->applyBrand();
    EXPECT_EQ(config->imageWidth, 300);
    ASSERT_TRUE(runUntil([&] { return !model->looking(); }));
    EXPECT_EQ(config->imageWidth, 300) << "the earlier file took the imported logo's place";
    EXPECT_EQ(model->decodeCount(), 1) << "only the earlier file";
    EXPECT_NE(model->brandOverlay().held(imported), nullptr);
}

// How much of a pixel of an axis of `side` pixels scaled to `to` lies in the
// grid's lines (8 pixels every 96): the exact share of the area it covers.
double lineShare(int i, int side, int to) {
    const double begin = double(i) * side / to, end = double(i + 1) * side / to;
    double dark = 0;
    for (int j = int(begin); j < side && j < end; ++j)
        if (j % 96 < 8) dark += std::min(end, j + 1.0) - std::max(begin, double(j));
    return dark * to / side;
}

// An 8000-pixel square logo of fine black lines on white, shown at the
// zooms' overlay sizes: each overlay is the grid averaged down, within two
// levels of its exact area average everywhere, and no pixel is darker than
// the darkest the average gives (no coarse lines of its own). A size the
// kept picture does not divide is made from the file once more, the others
// from the kept picture; resizing the preview then reads nothing.
TEST_F(BrandModelTest, AFineGridLogoShowsAsTheGridAveragedAtEveryZoom) {
    const int side = 8000;
    const std::string path = home_->path() + "/grid.png";
    {
        auto grid = testing::solidFrame(side, side, 255, 255, 255);
        for (int y = 0; y < side; ++y) {
            uint8_t* row = grid->baseAddress() + std::size_t(y) * grid->bytesPerRow();
            for (int x = 0; x < side; ++x)
                if (x % 96 < 8 || y % 96 < 8) row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0;
        }
        ASSERT_TRUE(ImageHelper::writePixelBuffer(grid, path));
    }
    ConfigDb::shared().set(BrandConfig::kFilePathKey, path);
    ConfigDb::shared().set(BrandConfig::kTransparencyKey, "100");
    // Each decoding of the file takes a while.
    const auto lookedAt = [&] {
        return dispatch::RunLoop::runUntil([&] { return !model->looking() && !published.empty(); },
                                           std::chrono::seconds(60));
    };
    model->loadBrandConfig();
    ASSERT_TRUE(lookedAt());
    const struct {
        int zoom, side;
        bool straight;
    } cases[] = {{100, 480, false}, {75, 320, true}, {50, 160, false}, {20, 112, true}, {0, 80, false}};
    int straights = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        model->brandDataConfig()->setBrandZoomValue(c.zoom);
        model->applyBrand();
        ASSERT_TRUE(lookedAt());
        straights += c.straight;
        EXPECT_EQ(model->straightCount(), straights);
        const auto shown = published.back();
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->width(), c.side);
        ASSERT_EQ(shown->height(), c.side);
        std::vector<double> across(static_cast<std::size_t>(c.side));
        for (int x = 0; x < c.side; ++x) across[std::size_t(x)] = lineShare(x, side, c.side);
        int worst = 0, darkest = 255, darkestWanted = 255;
        for (int y = 0; y < c.side; ++y) {
            const double down = lineShare(y, side, c.side);
            const uint8_t* row = shown->baseAddress() + std::size_t(y) * shown->bytesPerRow();
            for (int x = 0; x < c.side; ++x) {
                const int wanted = int(std::lround(255 * (1 - down) * (1 - across[std::size_t(x)])));
                worst = std::max(worst, std::abs(row[4 * x + 1] - wanted));
                darkest = std::min<int>(darkest, row[4 * x + 1]);
                darkestWanted = std::min(darkestWanted, wanted);
            }
        }
        EXPECT_LE(worst, 2);
        EXPECT_GE(darkest, darkestWanted - 2);
    }
    EXPECT_EQ(model->decodeCount(), 1);
    const int before = model->straightCount();
    layer->layouter().setVisioSize(900, 500);
    model->applyBrand();
    ASSERT_TRUE(lookedAt());
    EXPECT_EQ(model->straightCount(), before);
    EXPECT_EQ(model->decodeCount(), 1);
}

TEST_F(BrandModelTest, NoSettingsObjectYetAppliesNothing) {
    model->applyBrand();
    EXPECT_TRUE(published.empty());
    EXPECT_FALSE(brandInScene());
}

}  // namespace
}  // namespace velorin
