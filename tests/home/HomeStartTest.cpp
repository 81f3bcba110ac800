// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's start and stop on a fresh configuration folder.
#include <filesystem>
#include <iterator>
#include <vector>

#include "core/AppFolders.h"
#include "core/AudioDataExchangeCenter.h"
#include "core/ConfigDb.h"
#include "core/NotificationDefines.h"
#include "core/SettingManager.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/home/HomeFixture.h"
#include "tests/support/HomeStartSteps.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

// Takes the home controller through start, stop and a second start, and checks the settings,
// delegates, event requests and lists that result. A case that needs stored values writes them
// into the database file before startModel(), because the start is what reads them. Effects that
// arrive later, such as requests or routes, are waited for before they are counted. The path is
// put together anew at each call from the current configuration folder, so the tests and the
// controller look at the same file.
std::string databasePath() { return AppFolders::configFolder() + "/ConfigData.sqlite3"; }

class HomeStartTest : public HomeFixture {};

TEST_F(HomeStartTest, FreshFolderGetsTheBundleDatabaseAndEveryDefault) {
    // Without this check, a database left from before would make the existence check after the
    // start pass for the wrong reason.
    ASSERT_FALSE(std::filesystem::exists(databasePath()));
    startModel();
    EXPECT_TRUE(std::filesystem::exists(databasePath()));
    auto& settings = SettingManager::shareSettingManager();
    EXPECT_EQ(settings.configDbPath(), databasePath());
    EXPECT_EQ(SettingManager::velorinAssests(), AppFolders::assetsFolder());
    EXPECT_EQ(settings.recordDir(), AppFolders::videosFolder());
    EXPECT_EQ(settings.recordResolution(), "720");
    EXPECT_EQ(settings.recordFormat(), "mp4");
    EXPECT_EQ(settings.recordDelay(), "immediately");
    EXPECT_EQ(settings.recordStartShortcut(), "W");
    EXPECT_EQ(settings.recordStopShortcut(), "R");
    EXPECT_EQ(settings.snapshotDir(), AppFolders::picturesFolder());
    EXPECT_EQ(settings.snapshotFormat(), "png");
    EXPECT_EQ(settings.snapshotDelay(), "immediately");
    EXPECT_EQ(settings.snapshotSound(), "open");
    EXPECT_EQ(settings.snapshotStartShortcut(), "T");
    // Defaults are not written into the table.
    EXPECT_FALSE(ConfigDb::shared().exists("RecordFormat"));
    // No temporary copy is left beside the database: the folder holds the
    // database and, while it is open, its write-ahead log and that log's index.
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(AppFolders::configFolder())) {
        const std::string name = entry.path().filename().string();
        // The two side files are allowed but not required, so the check holds whether or not the
        // log has been written yet.
        if (name != "ConfigData.sqlite3" && name != "ConfigData.sqlite3-wal" && name != "ConfigData.sqlite3-shm")
            others.push_back(name);
    }
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(others.empty()) << others.front();

    auto brand = model->brandDataConfig();
    ASSERT_TRUE(brand);
    EXPECT_FALSE(brand->brandOpened());
    EXPECT_EQ(brand->transparencyValue(), 100);
    EXPECT_EQ(brand->brandZoomValue(), 50);
    EXPECT_EQ(brand->position(), BrandPosition::leftup);
}

// The file already exists here when the controller starts, so the start has to keep it; a fresh
// copy put over it would lose these rows.
TEST_F(HomeStartTest, StoredValuesAndAnEmptyValueAreTakenUnchanged) {
    {
        // The inner scope destroys this ConfigDb before startModel(), so the test's own object is
        // gone when the controller reads the file.
        ConfigDb db(databasePath());
        db.set("RecordDir", home->path() + "/gone");  // a folder that does not exist
        db.set("RecordFormat", "");
        db.set("RecordResolution", "1080");
        db.set("SnapshotDir", home->path());
        db.set("SnapshotSound", "close");
        db.set("BrandOpen", "open");
        db.set("BrandZoom", "80");
        db.set("BrandTransparency", "");
        db.set("BrandPosition", "rightdown");
        db.set("BrandFilePath", "/some/brand.png");
    }
    startModel();
    auto& settings = SettingManager::shareSettingManager();
    // The stored folder is missing, so the getter answers with the videos folder instead of the
    // row's path.
    EXPECT_EQ(settings.recordDir(), AppFolders::videosFolder());
    EXPECT_EQ(ConfigDb::shared().query("RecordDir"), home->path() + "/gone");  // the table keeps it
    EXPECT_EQ(settings.recordFormat(), "");
    EXPECT_EQ(settings.recordResolution(), "1080");
    // This stored folder does exist, so it is taken as it stands, unlike the one for recordings.
    EXPECT_EQ(settings.snapshotDir(), home->path());
    EXPECT_EQ(settings.snapshotSound(), "close");
    // No row was written for this key: defaults fill in key by key, even in a table that holds
    // other settings.
    EXPECT_EQ(settings.recordStartShortcut(), "W");

    auto brand = model->brandDataConfig();
    ASSERT_TRUE(brand);
    EXPECT_TRUE(brand->brandOpened());
    EXPECT_EQ(brand->brandZoomValue(), 80);
    EXPECT_EQ(brand->transparencyValue(), 100);
    EXPECT_EQ(brand->position(), BrandPosition::rightdown);
    EXPECT_EQ(brand->brandFilePath(), std::optional<std::string>("/some/brand.png"));
}

TEST_F(HomeStartTest, WiresTheDelegatesAndSendsStartAndStopEvents) {
    startModel();
    auto service = model->adjustService();
    ASSERT_TRUE(service);
    // The frames go to the controller's road, the events to the controller.
    EXPECT_EQ(service->adjustOutputDelegate().get(), static_cast<AdjustOutputDelegate*>(model->frameRoad().get()));
    EXPECT_EQ(service->checkSceneDelegate().get(), static_cast<CheckSceneDelegate*>(model->frameRoad().get()));
    // The cast selects the base part of the controller, whose address can differ from the object's
    // own when a class has several bases.
    EXPECT_EQ(service->fromRemoteEventDelegate().get(), static_cast<FromRemoteEventDelegate*>(model.get()));
    EXPECT_EQ(service->adjustChangedDelegate().get(), static_cast<AdjustChangedDelegate*>(model.get()));

    // The start event must have arrived before stop() is called; otherwise the order of the two
    // hits below would not be certain.
    ASSERT_TRUE(collect->waitForRequests(1));
    model->stop();
    ASSERT_TRUE(collect->waitForRequests(2));
    auto hits = collect->requests();
    // An assertion, not an expectation: the lines below index both hits.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].method, "POST");
    EXPECT_NE(hits[0].target.find("t=event"), std::string::npos);
    // The spaces of the value arrive percent-encoded, each as %20.
    EXPECT_NE(hits[0].target.find("ec=Open%20Or%20Close"), std::string::npos) << hits[0].target;
    EXPECT_NE(hits[0].target, hits[1].target);  // shown, then closed

    // Passing false takes the delegates off again; the service held since the start then reports
    // none for frames or scene checks.
    HomeStartSteps::attachDelegates(*model, false);
    EXPECT_FALSE(service->adjustOutputDelegate());
    EXPECT_FALSE(service->checkSceneDelegate());
}

TEST_F(HomeStartTest, FirstShowListsAreBuiltOnce) {
    startModel();
    ASSERT_EQ(model->scenes().size(), 1u);
    EXPECT_TRUE(model->scenes().front()->addScenes());
    const auto& items = model->navigationItems();
    ASSERT_EQ(items.size(), 6u);
    const NavType order[] = {NavType::background, NavType::filter, NavType::brand,
                             NavType::adjust,     NavType::vr,     NavType::ar};
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->nav(), order[i]);
        // Exactly the first item, the background panel, starts out selected.
        EXPECT_EQ(items[i]->selected(), i == 0);
    }
    EXPECT_NE(items[0]->id(), items[1]->id());
    // The flag is already down when startModel() returns, so a later start is no longer a first
    // show.
    EXPECT_FALSE(model->firstShow());
}

TEST_F(HomeStartTest, NavigationItemsAreTheSixPanelsWithTheirOwnNames) {
    // Made without start: the list fills one published append at a time.
    std::vector<std::size_t> sizes;
    // Connected before the list is filled. A lambda connected without a context object runs
    // directly within the emit, so it sees each intermediate length.
    QObject::connect(model.get(), &HomeViewModel::navigationItemsChanged,
                     [&] { sizes.push_back(model->navigationItems().size()); });
    HomeStartSteps::setupNavigationItems(*model);
    // A list published in one go would give {6}; six separate appends give 1 to 6.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));

    // The keys are written out in full because they follow no single pattern: vr and ar have a
    // plain image key without "nav" and end in _hover and _click where the others end in _h and
    // _c, and the tip of adjust says "adjustment".
    struct Row {
        NavType nav;
        const char *image, *hovered, *selected, *tip;
    };
    const Row table[] = {
        {NavType::background, "ic_nav_background", "ic_nav_background_h", "ic_nav_background_c", "nav_background_tip"},
        {NavType::filter, "ic_nav_filter", "ic_nav_filter_h", "ic_nav_filter_c", "nav_filter_tip"},
        {NavType::brand, "ic_nav_brand", "ic_nav_brand_h", "ic_nav_brand_c", "nav_brand_tip"},
        {NavType::adjust, "ic_nav_adjust", "ic_nav_adjust_h", "ic_nav_adjust_c", "nav_adjustment_tip"},
        {NavType::vr, "ic_virtualhuman", "ic_nav_virtualhuman_hover", "ic_nav_virtualhuman_click", "nav_vr_tip"},
        {NavType::ar, "ic_ar", "ic_nav_ar_hover", "ic_nav_ar_click", "nav_ar_tip"},
    };
    const auto& items = model->navigationItems();
    // Both lists are indexed with the same i below, so a difference in length has to end the test
    // here.
    ASSERT_EQ(items.size(), std::size(table));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(table[i].image);
        EXPECT_EQ(items[i]->nav(), table[i].nav);
        EXPECT_EQ(items[i]->imageKey(), table[i].image);
        EXPECT_EQ(items[i]->imageKeyHovered(), table[i].hovered);
        EXPECT_EQ(items[i]->imageKeySelected(), table[i].selected);
        EXPECT_EQ(items[i]->tip(), table[i].tip);
        EXPECT_EQ(items[i]->selected(), i == 0);
    }
    // The open detail panel agrees with the item that is selected, the first one.
    EXPECT_EQ(model->detailToolType(), NavType::background);
}

TEST_F(HomeStartTest, ASecondShowAddsNoTileObserverOrListener) {
    startModel();
    model->stop();
    startModel();
    ASSERT_TRUE(collect->waitForRequests(3));  // shown, closed, shown again
    EXPECT_EQ(model->scenes().size(), 1u);
    EXPECT_EQ(model->navigationItems().size(), 6u);
    // The second start keeps the same device manager object, and only one registry was ever made.
    EXPECT_EQ(manager.get(), model->deviceManager().get());
    EXPECT_EQ(registriesMade, 1);

    // One connection request opens the consent window once.
    sendToComputer(*phone, R"({"deviceName": "Anna", "IPv4": "127.0.0.2"})");
    ASSERT_TRUE(runUntil([&] { return !routes.empty(); }));
    // The wait above ends at the first route. This extra time lets a route from a doubled observer
    // arrive too, so that the comparison of the whole list can catch it.
    dispatch::RunLoop::runFor(100ms);
    EXPECT_EQ(routes, std::vector<std::string>{"Velorin://requireconnectview"});

    // One consent, one handler: a single datagram reaches the phone.
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::askConnection, std::string("127.0.0.2"));
    // Lets work queued on the main queue run before receive() blocks this thread.
    drain();
    auto consent = phone->receive(2s);
    ASSERT_TRUE(consent);
    EXPECT_EQ(consent->text, "cebpjnxq-hqunch-ctqyb-zcesrd::9");
    // A second handler would have sent a second datagram; 200 ms of silence after the first stands
    // for its absence.
    EXPECT_FALSE(phone->receive(200ms));
}

}  // namespace
