// SPDX-License-Identifier: GPL-3.0-or-later
// The brand model over a settings database and an assets folder of the
// test's own: what each action writes and posts, imports and removals of the
// image copy, and what a showing brings back from the store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/AppFolders.h"
#include "core/ConfigDb.h"
#include "core/NotificationDefines.h"
#include "core/SettingManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/log/Log.h"
#include "support/PictureFiles.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"
#include "tests/ui/tools/models/ToolModelSupport.h"
#include "ui/tools/models/BrandToolViewModel.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;

class BrandModel : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::setMainThread();
        fs::create_directories(assets);
    }
    std::unique_ptr<BrandToolViewModel> makeModel() {
        return std::make_unique<BrandToolViewModel>(BrandToolPlaces{&db, assets, chooser});
    }
    std::string logo(const std::string& name) {
        const std::string path = home.path() + "/" + name;
        EXPECT_TRUE(test::writeFlatPicture(path, 400, 200, {0, 200, 0, 255}));
        return path;
    }
    // Imports what the chooser answers and waits for the outcome.
    static void import(BrandToolViewModel& model) {
        model.importImage();
        ASSERT_TRUE(dispatch::RunLoop::runUntil([&] { return model.importsRunning() == 0; }, std::chrono::seconds(10)));
    }
    // Waits until the copies being removed have gone.
    static void waitForRemovals(BrandToolViewModel& model) {
        ASSERT_TRUE(dispatch::RunLoop::runUntil([&] { return model.importsRunning() == 0; }, std::chrono::seconds(10)));
    }
    std::size_t copies() const {
        return std::size_t(std::distance(fs::directory_iterator(assets), fs::directory_iterator()));
    }
    std::vector<bool> marks(const BrandToolViewModel& model) const {
        std::vector<bool> out;
        for (const auto& item : model.brandPositionItems()) out.push_back(item->seleted());
        return out;
    }

    test::TempHome home;
    ConfigDb db{home.path() + "/settings.sqlite3"};
    std::string assets = home.path() + "/VelorinAssests";
    std::shared_ptr<FakeChooser> chooser = std::make_shared<FakeChooser>();
    Posts<BrandConfigRef> posts{NotificationDefines::brandConfig};
};

TEST_F(BrandModel, FourCornersAndAFirstShowingOfAnEmptyStore) {
    auto model = makeModel();
    const auto& items = model->brandPositionItems();
    ASSERT_EQ(items.size(), 4u);
    const std::pair<BrandPosition, const char*> corners[] = {{BrandPosition::leftup, "leftup"},
                                                             {BrandPosition::rightup, "righup"},
                                                             {BrandPosition::leftdown, "leftdown"},
                                                             {BrandPosition::rightdown, "rightdown"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i]->postition, corners[i].first);
        EXPECT_EQ(items[i]->thunbnailUrl(), corners[i].second);
    }
    EXPECT_TRUE(posts.take().empty()) << "made without a notice";
    model->loadBrandConfig();
    EXPECT_EQ(db.query("BrandOpen"), "close");
    EXPECT_EQ(posts.take(), std::vector<BrandConfigRef>{model->brandConfig()});
    EXPECT_EQ(marks(*model), (std::vector<bool>{true, false, false, false})) << "top left is in force";
    EXPECT_FALSE(model->brandimported());
    EXPECT_EQ(model->zoomValue(), 50);
    EXPECT_EQ(model->transparencyValue(), 100);
}

// The corner in force is the one marked, whether the overlay is on or off,
// and only that one: a later load moves the mark with the stored corner.
TEST_F(BrandModel, TheStoredCornerIsMarkedAloneWithTheOverlayOnOrOff) {
    db.set("BrandPosition", "rightdown");
    auto off = makeModel();
    off->loadBrandConfig();
    EXPECT_EQ(marks(*off), (std::vector<bool>{false, false, false, true}));
    db.set("BrandOpen", "open");
    auto on = makeModel();
    on->loadBrandConfig();
    EXPECT_EQ(marks(*on), (std::vector<bool>{false, false, false, true}));
    db.set("BrandPosition", "leftup");
    on->loadBrandConfig();
    EXPECT_EQ(marks(*on), (std::vector<bool>{true, false, false, false}));
}

TEST_F(BrandModel, StoredZoomAndTransparencyStandOnTheSlidersWithoutWriting) {
    db.set("BrandZoom", "75");
    db.set("BrandTransparency", "40");
    auto model = makeModel();
    int zoomAnnounced = 0;
    QObject::connect(model.get(), &BrandToolViewModel::zoomValueChanged, [&] { ++zoomAnnounced; });
    model->loadBrandConfig();
    EXPECT_EQ(model->zoomValue(), 75);
    EXPECT_EQ(model->transparencyValue(), 40);
    EXPECT_EQ(zoomAnnounced, 1);
    EXPECT_EQ(posts.take().size(), 1u) << "showing posts once";
    EXPECT_FLOAT_EQ(model->brandConfig()->zoomFactor(), 2.0f);
}

TEST_F(BrandModel, WritesAndPostsPerAction) {
    auto model = makeModel();
    model->setBrandOpened(true);
    EXPECT_EQ(db.query("BrandOpen"), "open");
    EXPECT_TRUE(model->brandConfig()->brandOpened());
    EXPECT_EQ(posts.take().size(), 1u);
    model->setZoomValue(75);
    EXPECT_EQ(db.query("BrandZoom"), "75");
    EXPECT_EQ(model->brandConfig()->brandZoomValue(), 75);
    EXPECT_FLOAT_EQ(model->brandConfig()->zoomFactor(), 2.0f);
    EXPECT_EQ(posts.take().size(), 1u);
    for (int value = 0; value <= 10; ++value) model->setTransparencyValue(value);
    EXPECT_EQ(db.query("BrandTransparency"), "10");
    EXPECT_EQ(posts.take().size(), 11u) << "one per slider value";
    const auto corner = model->brandPositionItems()[2];
    model->selectPosition(corner);
    model->selectPosition(corner);
    EXPECT_EQ(db.query("BrandPosition"), "leftdown");
    EXPECT_EQ(model->brandConfig()->position(), BrandPosition::leftdown);
    EXPECT_EQ(marks(*model), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(posts.take().size(), 2u);
    model->setBrandOpened(false);
    model->selectPosition(model->brandPositionItems()[1]);  // stored while off too
    EXPECT_EQ(db.query("BrandPosition"), "rightup");
    EXPECT_EQ(posts.take().size(), 2u);
    for (const auto& config : posts.objects) EXPECT_EQ(config, model->brandConfig());
}

// A drag stores every step before its notice: another connection to the
// file (as the next start opens it) reads each one, and a model made after
// the drag shows where both sliders stopped.
TEST_F(BrandModel, EverySliderStepIsStoredAsItHappens) {
    auto model = makeModel();
    ConfigDb other(db.path());
    for (int step = 0; step <= 100; ++step) {
        model->setZoomValue(step);
        ASSERT_EQ(other.query("BrandZoom"), std::to_string(step));
        model->setTransparencyValue(100 - step);
        ASSERT_EQ(other.query("BrandTransparency"), std::to_string(100 - step));
    }
    EXPECT_EQ(posts.take().size(), 202u);
    model.reset();
    auto next = makeModel();
    next->loadBrandConfig();
    EXPECT_EQ(next->zoomValue(), 100);
    EXPECT_EQ(next->transparencyValue(), 0);
}

TEST_F(BrandModel, ImportsCopyUnderANewNameAndReplaceTheEarlierCopy) {
    auto model = makeModel();
    chooser->answer = logo("LOGO.PNG");
    import(*model);
    EXPECT_EQ(posts.take().size(), 2u);
    ASSERT_TRUE(model->brandFilePath());
    const fs::path first(*model->brandFilePath());
    EXPECT_EQ(first.parent_path(), assets);
    EXPECT_EQ(first.filename().string().size(), 36u + 4);
    EXPECT_EQ(first.extension(), ".PNG");
    EXPECT_TRUE(fs::is_regular_file(first));
    EXPECT_TRUE(model->brandimported());
    EXPECT_TRUE(model->brandOpened());
    EXPECT_EQ(db.query("BrandOpen"), "open");
    EXPECT_EQ(db.query("BrandFilePath"), first.string());
    EXPECT_EQ(model->brandConfig()->brandFilePath(), first.string());
    EXPECT_EQ(chooser->asked.back().mimeTypes, imageMimeTypes());

    chooser->answer = logo("logo");
    import(*model);
    const fs::path second(*model->brandFilePath());
    EXPECT_TRUE(second.string().ends_with(".")) << second;
    EXPECT_EQ(second.filename().string().size(), 37u);
    EXPECT_FALSE(fs::exists(first)) << "the earlier copy goes";
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(copies(), 1u);

    // The copy itself, chosen again: a new copy, then the old one goes.
    chooser->answer = second.string();
    import(*model);
    EXPECT_NE(*model->brandFilePath(), second.string());
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(copies(), 1u);
    EXPECT_EQ(posts.take().size(), 4u);

    chooser->answer.reset();  // cancelled
    import(*model);
    EXPECT_TRUE(posts.take().empty());
}

TEST_F(BrandModel, RemovingRightAfterAnImportDeletesTheNewCopyAndTheRow) {
    auto model = makeModel();
    chooser->answer = logo("a.png");
    import(*model);
    const std::string copy = *model->brandFilePath();
    posts.take();
    model->removeImage();
    // The settings change at once; the copy goes off the main thread.
    EXPECT_FALSE(db.exists("BrandFilePath"));
    EXPECT_EQ(db.query("BrandOpen"), "close");
    EXPECT_FALSE(model->brandFilePath());
    EXPECT_FALSE(model->brandConfig()->brandFilePath());
    EXPECT_FALSE(model->brandConfig()->brandOpened());
    EXPECT_TRUE(model->brandimported()) << "until the next showing";
    EXPECT_EQ(posts.take().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(waitForRemovals(*model));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(copies(), 0u);
}

TEST_F(BrandModel, AStoredPathOutsideTheAssetsFolderIsNeverDeleted) {
    const std::string outside = logo("precious.png");
    db.set("BrandFilePath", outside);
    db.set("BrandOpen", "open");
    auto model = makeModel();
    model->loadBrandConfig();
    EXPECT_EQ(model->brandFilePath(), outside);
    log::setEcho(false);
    chooser->answer = logo("new.png");
    import(*model);  // replaces the stored image without touching it
    EXPECT_TRUE(fs::exists(outside));
    db.set("BrandFilePath", assets + "/../precious.png");
    model->loadBrandConfig();
    model->removeImage();
    ASSERT_NO_FATAL_FAILURE(waitForRemovals(*model));
    log::setEcho(true);
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(BrandModel, AFailedCopySaysSoAndChangesNothing) {
    auto model = makeModel();
    chooser->answer = logo("first.png");
    import(*model);
    const auto kept = model->brandFilePath();
    posts.take();
    log::Capture capture;
    log::setEcho(false);
    // An assets folder that takes no file, for root too: a file stands in
    // its place while the good picture is imported.
    const std::string aside = assets + ".aside";
    fs::rename(assets, aside);
    std::ofstream(assets) << "a file where the folder should be";
    chooser->answer = logo("second.png");
    import(*model);
    fs::remove(assets);
    fs::rename(aside, assets);
    log::setEcho(true);
    EXPECT_EQ(capture.countContaining("Replace brand file failed:"), 1u);
    EXPECT_TRUE(posts.take().empty());
    EXPECT_EQ(model->brandFilePath(), kept);
    EXPECT_EQ(db.query("BrandFilePath"), kept);
    EXPECT_TRUE(fs::exists(*kept));
    EXPECT_EQ(copies(), 1u);
    // The panel is told why, until the next import that works.
    ASSERT_TRUE(model->importFailure());
    EXPECT_FALSE(model->importFailure()->refusal);
    EXPECT_EQ(model->importFailure()->cause, std::make_error_code(std::errc::not_a_directory).message());
    chooser->answer = logo("third.png");
    import(*model);
    EXPECT_FALSE(model->importFailure());
}

// A file that is no usable picture is refused before the copy, with the
// check's reason: nothing lands in the assets folder, nothing is written or
// posted, and the overlay stays as it was (here: a logo, switched off).
TEST_F(BrandModel, AFileThatIsNoUsablePictureIsRefusedWithItsReasonAndNothingChanges) {
    using Reason = BackgroundRefusal::Reason;
    auto model = makeModel();
    chooser->answer = logo("kept.png");
    import(*model);
    model->setBrandOpened(false);
    const auto kept = model->brandFilePath();
    ASSERT_TRUE(kept);
    const auto rowsBefore = std::make_pair(db.query("BrandFilePath"), db.query("BrandOpen"));
    posts.take();

    const auto files = test::writeDamagedPngs(home.path());
    const std::pair<std::string, Reason> cases[] = {
        {files.notes, Reason::notAPicture},
        {files.empty, Reason::empty},
        {files.huge, Reason::tooLarge},
        {home.path() + "/missing.png", Reason::unreadable},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        log::Capture capture;
        log::setEcho(false);
        chooser->answer = path;
        import(*model);
        log::setEcho(true);
        ASSERT_TRUE(model->importFailure());
        ASSERT_TRUE(model->importFailure()->refusal);
        EXPECT_EQ(model->importFailure()->refusal->reason, reason);
        if (reason == Reason::tooLarge) {
            EXPECT_EQ(model->importFailure()->refusal->width, 60000);
            EXPECT_EQ(model->importFailure()->refusal->height, 60000);
        }
        EXPECT_EQ(capture.countContaining("Brand file refused: " + path), 1u);
        EXPECT_EQ(capture.countContaining("Replace brand file failed"), 0u);
        EXPECT_EQ(copies(), 1u);
        EXPECT_TRUE(fs::exists(*kept));
        EXPECT_EQ(model->brandFilePath(), kept);
        EXPECT_FALSE(model->brandOpened());
        EXPECT_EQ(std::make_pair(db.query("BrandFilePath"), db.query("BrandOpen")), rowsBefore);
        EXPECT_TRUE(posts.take().empty());
    }
}

// The copy a run imported, deleted or damaged before the next run: that
// run's panel says which when it is shown, and the brand goes off (written
// and posted) until a logo is imported; the file is looked at again, and
// logged, only when it changed. A copy left as it was changes nothing.
TEST_F(BrandModel, AStoredLogoGoneOrDamagedSinceTheLastRunTurnsTheBrandOffAndSaysWhy) {
    using Reason = BackgroundRefusal::Reason;
    const auto damaged = test::writeDamagedPngs(home.path());
    const auto cut = [](const std::string& path) {
        const auto size = fs::file_size(path);
        fs::resize_file(path, size / 2);
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;  // none: left alone
        bool missing;
        std::optional<Reason> reason;
    };
    const Case cases[] = {
        {"left alone", {}, false, std::nullopt},
        {"deleted", [](const std::string& path) { fs::remove(path); }, true, std::nullopt},
        {"cut short", cut, false, Reason::damaged},
        {"overwritten with text",
         [&](const std::string& path) { fs::copy_file(damaged.notes, path, fs::copy_options::overwrite_existing); },
         false, Reason::notAPicture},
    };
    auto waitForChecks = [](BrandToolViewModel& model) {
        return dispatch::RunLoop::runUntil([&] { return model.logoChecksRunning() == 0; }, std::chrono::seconds(10));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string copy;
        {
            auto earlier = makeModel();
            chooser->answer = logo("logo.png");
            import(*earlier);
            ASSERT_TRUE(earlier->brandOpened());
            copy = *earlier->brandFilePath();
        }
        if (c.spoil) c.spoil(copy);
        posts.take();
        log::Capture capture;
        log::setEcho(false);
        auto model = makeModel();
        model->loadBrandConfig();
        ASSERT_TRUE(waitForChecks(*model));
        const std::string said =
            "The stored logo " + copy + (c.missing ? " is no longer there" : " cannot be read as a picture");
        if (!c.spoil) {
            EXPECT_FALSE(model->storedLogoFailure());
            EXPECT_TRUE(model->brandOpened());
            EXPECT_EQ(db.query("BrandOpen"), "open");
            EXPECT_EQ(posts.take().size(), 1u) << "the showing's";
            log::setEcho(true);
            EXPECT_EQ(capture.countContaining("The stored logo"), 0u);
            continue;
        }
        ASSERT_TRUE(model->storedLogoFailure());
        EXPECT_EQ(model->storedLogoFailure()->missing, c.missing);
        ASSERT_EQ(model->storedLogoFailure()->refusal.has_value(), c.reason.has_value());
        if (c.reason) EXPECT_EQ(model->storedLogoFailure()->refusal->reason, *c.reason);
        EXPECT_FALSE(model->brandOpened());
        EXPECT_FALSE(model->brandConfig()->brandOpened());
        EXPECT_EQ(db.query("BrandOpen"), "close");
        EXPECT_EQ(posts.take().size(), 2u) << "the showing's, then the switch's";
        EXPECT_EQ(model->brandFilePath(), copy) << "still named, so that it can be removed";
        EXPECT_EQ(capture.countContaining(said), 1u);

        // Shown again, or switched on: still unusable, said once.
        model->loadBrandConfig();
        ASSERT_TRUE(waitForChecks(*model));
        model->setBrandOpened(true);
        ASSERT_TRUE(waitForChecks(*model));
        EXPECT_TRUE(model->storedLogoFailure());
        EXPECT_FALSE(model->brandOpened());
        EXPECT_EQ(db.query("BrandOpen"), "close");
        EXPECT_EQ(capture.countContaining(said), 1u);

        // A logo imported: in force, nothing to say.
        chooser->answer = logo("again.png");
        import(*model);
        log::setEcho(true);
        EXPECT_FALSE(model->storedLogoFailure());
        EXPECT_TRUE(model->brandOpened());
        model->loadBrandConfig();
        ASSERT_TRUE(waitForChecks(*model));
        EXPECT_FALSE(model->storedLogoFailure());
        EXPECT_TRUE(model->brandOpened());
        model->removeImage();
        ASSERT_NO_FATAL_FAILURE(waitForRemovals(*model));
    }
}

// The panel's model is made with the home view, before the controller's start
// sets any folder: its copies still go into the application's assets folder.
TEST_F(BrandModel, AModelMadeBeforeTheStartCopiesIntoTheApplicationsAssetsFolder) {
    SettingManager::setVelorinAssests({});
    BrandToolViewModel model(BrandToolPlaces{&db, {}, chooser});
    chooser->answer = logo("logo.png");
    import(model);
    ASSERT_TRUE(model.brandFilePath());
    EXPECT_EQ(fs::path(*model.brandFilePath()).parent_path(), AppFolders::assetsFolder());
    EXPECT_TRUE(fs::is_regular_file(*model.brandFilePath()));
    EXPECT_FALSE(model.importFailure());
    model.removeImage();
    ASSERT_NO_FATAL_FAILURE(waitForRemovals(model));
    EXPECT_TRUE(fs::is_empty(AppFolders::assetsFolder())) << "the copy is ours to remove";
}

// The settings table on a full disk (a small file system of the test's own,
// filled up; the logo copies on a disk with room): each change holds for
// this run and the model says it could not be kept, with SQLite's words; a
// new showing keeps the changes in force instead of the rows, and an import
// whose path cannot be stored leaves the copy the row still names. The next
// start reads what was kept. Once there is room, the changes made again are
// kept, the line goes, and the copies nothing names any more go.
TEST_F(BrandModel, ChangesThatCannotBeKeptAreSaidAndHoldForTheRun) {
    const test::SmallDisk disk(home.path() + "/small disk");
    if (!disk.mounted()) GTEST_SKIP() << "no file system of the test's could be mounted (it needs root)";
    ConfigDb full(disk.folder() + "/settings.sqlite3");
    ASSERT_TRUE(full.isOpen());
    const BrandToolPlaces places{&full, assets, chooser};
    BrandToolViewModel model(places);
    model.loadBrandConfig();
    chooser->answer = logo("first.png");
    import(model);
    const auto first = model.brandFilePath();
    ASSERT_TRUE(first);
    EXPECT_EQ(full.query("BrandFilePath"), first);
    EXPECT_EQ(model.keepNotice(), "");

    disk.fill();
    model.setZoomValue(80);
    EXPECT_EQ(model.keepNotice(), bundle::localizedFormat("setting_not_kept", {"database or disk is full"}));
    model.selectPosition(model.brandPositionItems()[3]);
    chooser->answer = logo("second.png");
    import(model);
    const auto second = model.brandFilePath();
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    EXPECT_EQ(full.query("BrandFilePath"), first) << "the row keeps what it held";
    EXPECT_TRUE(fs::exists(*first)) << "the copy the row names is gone";
    EXPECT_TRUE(fs::exists(*second));
    EXPECT_FALSE(full.query("BrandZoom"));
    EXPECT_FALSE(full.query("BrandPosition"));

    // Shown again: what this run chose stays in force, and is posted.
    posts.take();
    model.loadBrandConfig();
    EXPECT_EQ(model.zoomValue(), 80);
    EXPECT_EQ(model.brandConfig()->brandZoomValue(), 80);
    EXPECT_EQ(model.brandConfig()->position(), BrandPosition::rightdown);
    EXPECT_EQ(marks(model), (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(model.brandFilePath(), second);
    EXPECT_TRUE(model.brandOpened());
    EXPECT_EQ(posts.take(), std::vector<BrandConfigRef>{model.brandConfig()});
    EXPECT_NE(model.keepNotice(), "");
    // The next start's panel reads what was kept, and says nothing.
    BrandToolViewModel next(places);
    next.loadBrandConfig();
    EXPECT_EQ(next.zoomValue(), 50);
    EXPECT_EQ(next.brandFilePath(), first);
    EXPECT_EQ(next.keepNotice(), "");

    disk.free();
    model.setZoomValue(80);
    model.selectPosition(model.brandPositionItems()[3]);
    EXPECT_EQ(full.query("BrandZoom"), "80");
    EXPECT_EQ(full.query("BrandPosition"), "rightdown");
    EXPECT_NE(model.keepNotice(), "") << "the logo is not kept yet";
    model.removeImage();
    waitForRemovals(model);
    EXPECT_EQ(model.keepNotice(), "");
    EXPECT_FALSE(full.exists("BrandFilePath"));
    EXPECT_EQ(full.query("BrandOpen"), "close");
    EXPECT_EQ(copies(), 0u) << "a copy nothing names is left";
}

}  // namespace
}  // namespace velorin::testing
