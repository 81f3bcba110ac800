// SPDX-License-Identifier: GPL-3.0-or-later
// The brand model on the real road: what the panel's model stores and posts
// reaches the controller, which lays the logo out in the chosen corner of the
// preview and draws it into the composed picture over a grey camera; a new
// controller and model on the same settings bring it back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "core/ConfigDb.h"
#include "core/SettingManager.h"
#include "sources/capture/WebcamService.h"
#include "support/PictureFiles.h"
#include "support/SteadyCamera.h"
#include "tests/home/ComposingFixture.h"
#include "tests/support/HomeStartSteps.h"
#include "tests/ui/tools/models/ToolModelSupport.h"
#include "ui/tools/models/BrandToolViewModel.h"

namespace velorin::testing {
namespace {

// The program's settings table in a folder of its own for the whole run,
// made before the first test: the table is opened once per process, so it
// must not lie in a test's temporary home, which goes with that test.
class ProgramSettingsTable : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/velorin-settings-XXXXXX";
        folder_ = mkdtemp(pattern);
        SettingManager::shareSettingManager().setConfigDbPath(folder_ + "/ConfigData.sqlite3");
        ConfigDb::shared();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string folder_;
};
[[maybe_unused]] const auto* const kProgramSettingsTable =
    ::testing::AddGlobalTestEnvironment(new ProgramSettingsTable);

class BrandRoad : public ComposingFixture {
protected:
    void SetUp() override {
        ComposingFixture::SetUp();
        // The settings table is the process's own: start without a brand.
        for (const char* key : {BrandConfig::kFilePathKey, BrandConfig::kOpenKey, BrandConfig::kTransparencyKey,
                                BrandConfig::kZoomKey, BrandConfig::kPositionKey})
            ConfigDb::shared().deleteKey(key);
        camera.install("grey-cam");
        WebcamService::shared().start(std::string("grey-cam"));
    }
    void TearDown() override {
        brand.reset();
        camera.uninstall();
        ComposingFixture::TearDown();
    }

    void makeBrandModel() {
        brand = std::make_unique<BrandToolViewModel>(BrandToolPlaces{nullptr, home->path() + "/assets", chooser});
        brand->loadBrandConfig();
    }
    // A second controller in place of the first, on the same settings.
    void restartController() {
        brand.reset();
        output.reset();
        HomeStartSteps::attachDelegates(*model, false);
        model.reset();
        dispatch::RunLoop::runFor(std::chrono::milliseconds(20));
        makeModel();
        startModel();
        model->resizePreview(788, 458);
        output = std::make_shared<ComposedFrames>(model->layer());
        model->frameRoad()->addOutput(FrameRoad::Place::recorder, output);
    }
    SceneElementRef brandElement() const {
        for (const auto& element : model->layer()->snapshotElements())
            if (element.type() == ElementType::brand) return std::make_shared<SceneElement>(element);
        return nullptr;
    }
    // The composed colour at the middle of the brand element, as (b, g, r).
    std::array<int, 3> brandColour() {
        const auto element = brandElement();
        if (!element || !element->roi()) return {-1, -1, -1};
        const Rect roi = *element->roi();
        return output->at(roi.x + roi.width / 2, roi.y + roi.height / 2).value_or(std::array<int, 3>{-1, -1, -1});
    }
    bool brandColourIs(std::array<int, 3> wanted, int tolerance = 16) {
        return runUntil(
            [&] {
                const auto c = brandColour();
                for (int i = 0; i < 3; ++i)
                    if (std::abs(c[i] - wanted[i]) >= tolerance) return false;
                return true;
            },
            5s);
    }
    std::string logo() {
        const std::string path = home->path() + "/logo.png";
        EXPECT_TRUE(test::writeFlatPicture(path, 400, 200, {0, 0, 255, 255}));  // red
        return path;
    }

    test::SteadyCamera camera{test::bt601Colours()[2]};  // mid grey
    std::shared_ptr<FakeChooser> chooser = std::make_shared<FakeChooser>();
    std::unique_ptr<BrandToolViewModel> brand;
};

TEST_F(BrandRoad, AnImportedLogoIsLaidOutFadedRemovedAndBroughtBack) {
    ASSERT_TRUE(runUntil([&] { return output->centreIs(128, 128, 128); }, 5s)) << "no grey camera composed";
    makeBrandModel();
    chooser->answer = logo();
    brand->importImage();
    dispatch::RunLoop::runUntil([&] { return brand->importsRunning() == 0; }, std::chrono::seconds(10));
    brand->setBrandOpened(true);
    brand->selectPosition(brand->brandPositionItems()[3]);  // rightdown
    ASSERT_TRUE(runUntil([&] { return brandElement() != nullptr; }, 5s)) << "no brand element";
    drain();
    // 400 x 200 at zoom 50: 160 x 80 points, 16 in from the bottom-right corner of 788 x 458.
    const auto config = model->brandDataConfig();
    ASSERT_TRUE(config);
    EXPECT_DOUBLE_EQ(config->offset_x(), 612);
    EXPECT_DOUBLE_EQ(config->offset_y(), 362);
    ASSERT_TRUE(model->brandFrame());
    EXPECT_EQ(model->brandFrame()->width(), 160);
    EXPECT_EQ(model->brandFrame()->height(), 80);
    EXPECT_TRUE(brandColourIs({0, 0, 255})) << "the logo's red is not in the composed picture";
    EXPECT_EQ(model->brandModel().decodeCount(), 0) << "the import's own decoding is used";

    brand->setTransparencyValue(50);  // red at half alpha over grey
    EXPECT_TRUE(brandColourIs({64, 64, 191}, 12));
    brand->setTransparencyValue(100);

    brand->setBrandOpened(false);
    EXPECT_TRUE(runUntil([&] { return brandElement() == nullptr && !model->brandFrame(); }));
    brand->setBrandOpened(true);
    EXPECT_TRUE(brandColourIs({0, 0, 255}));
    brand->removeImage();
    EXPECT_TRUE(runUntil([&] { return brandElement() == nullptr && !model->brandFrame(); }));

    // Stored once more, then a new controller and model read it back.
    brand->importImage();
    dispatch::RunLoop::runUntil([&] { return brand->importsRunning() == 0; }, std::chrono::seconds(10));
    brand->selectPosition(brand->brandPositionItems()[3]);
    ASSERT_TRUE(runUntil([&] { return brandElement() != nullptr; }, 5s));
    restartController();
    makeBrandModel();
    ASSERT_TRUE(runUntil([&] { return brandElement() != nullptr; }, 5s)) << "the stored brand did not come back";
    EXPECT_EQ(model->brandModel().decodeCount(), 1) << "a new controller reads the stored file";
    EXPECT_TRUE(brandColourIs({0, 0, 255}));
    EXPECT_TRUE(brand->brandPositionItems()[3]->seleted());
}

TEST_F(BrandRoad, AStoredZoomFarOutOfRangeIsLaidOutAtTheLargestSize) {
    makeBrandModel();
    chooser->answer = logo();
    brand->importImage();
    dispatch::RunLoop::runUntil([&] { return brand->importsRunning() == 0; }, std::chrono::seconds(10));
    brand->setBrandOpened(true);
    ConfigDb::shared().set(BrandConfig::kZoomKey, "2000000000");
    brand.reset();
    makeBrandModel();  // shown again: the stored zoom is read and posted
    EXPECT_EQ(brand->zoomValue(), 2000000000);
    ASSERT_TRUE(runUntil([&] { return brandElement() != nullptr && model->brandFrame(); }, 5s));
    drain();
    EXPECT_LE(model->brandFrame()->width(), 480);
    EXPECT_EQ(model->brandFrame()->width(), 480) << "zoom 100's factor 3 of 160";
}

}  // namespace
}  // namespace velorin::testing
