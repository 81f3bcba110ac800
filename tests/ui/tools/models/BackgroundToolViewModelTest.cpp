// SPDX-License-Identifier: GPL-3.0-or-later
// The background model against an adjust service of the test's own with a
// current scene, in a fresh home folder: the tools and the stages they run,
// choosing, importing, listing and deleting backgrounds, the dialogs' posts
// and the marks that follow the scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/AppFolders.h"
#include "core/NotificationDefines.h"
#include "engine/ai/AIAjsutLabel.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/imaging/ImageFile.h"
#include "platform/log/Log.h"
#include "support/MovieMaker.h"
#include "support/PictureFiles.h"
#include "support/TempHome.h"
#include "tests/ui/tools/models/ToolModelSupport.h"
#include "ui/tools/models/BackgroundToolViewModel.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;

class BackgroundModel : public ::testing::Test {
protected:
    void SetUp() override { own.service->setAdjustChangedDelegate(reports); }

    const AdjustFactoryRef& factory() const { return factory_; }
    // True for exactly one entry, so a stage added twice fails just as a missing one does.
    bool inChain(const IAdjustRef& adjust) const {
        const auto chain = own.service->adjusts();
        return std::count(chain.begin(), chain.end(), adjust) == 1;
    }
    const IAdjustRef ai() const { return factory_->aiRemoveAdjust; }
    const IAdjustRef chroma() const { return factory_->chromaKeyAdjust; }
    // Throws if the stage's label holds another alternative than the AI one.
    float blur() const {
        return std::get<AIAjsutLabelRef>(factory_->aiRemoveAdjust->adjustMetadata()->adjustLabel())->blur();
    }
    int64_t aiAction() const { return rawValue(factory_->aiRemoveAdjust->adjustMetadata()->adjustAction()); }
    // The on flags of original, chroma key, blur, remove.
    std::array<bool, 4> tools() const {
        const auto& items = model.bgToolItems();
        return {items[0]->selected(), items[1]->selected(), items[2]->selected(), items[3]->selected()};
    }
    // The index follows the panel order: 0 original, 1 chroma key, 2 blur, 3 remove.
    void tap(int index) { model.toolItemTapped(model.bgToolItems()[index]); }
    // Runs the main queue until the folder listing has delivered `count` items.
    bool listed(std::size_t count) {
        // Returns as soon as there are enough items, and more may still follow. A test that wants
        // an exact number runs the queue a while longer and compares the size again.
        return dispatch::RunLoop::runUntil([&] { return model.bgItems().size() >= count; }, std::chrono::seconds(5));
    }

    // The order of these members matters: the home folder exists before the service and the model
    // and outlives both, and own and chooser come before the model that is built from them.
    test::TempHome home;
    OwnAdjustService own;
    std::shared_ptr<ChainReports> reports = std::make_shared<ChainReports>();
    std::shared_ptr<FakeChooser> chooser = std::make_shared<FakeChooser>();
    BackgroundToolViewModel model{own.service, chooser};
    // The stages are shared objects, and inChain compares pointers, so the tests must use the
    // service's own factory rather than make another.
    AdjustFactoryRef factory_ = own.service->adjustFactory();
    Posts<BackgroundItemRef> chosen{NotificationDefines::changeBackground};
};

TEST_F(BackgroundModel, ToolEntriesAreMadeOnceInPanelOrder) {
    const auto& items = model.bgToolItems();
    ASSERT_EQ(items.size(), 4u);
    const std::tuple<RemoveToolType, const char*, const char*> expected[] = {
        {RemoveToolType::orignal, "im_tool_original", "original"},
        {RemoveToolType::chromakey, "im_tool_chromakey", "chromakey"},
        {RemoveToolType::ai_blur, "im_tool_blur", "blur"},
        {RemoveToolType::ai_remove, "im_tool_remove", "remove"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i]->removeType, std::get<0>(expected[i]));
        EXPECT_EQ(items[i]->thumbnailUrl, std::get<1>(expected[i]));
        EXPECT_EQ(items[i]->title, std::get<2>(expected[i]));
    }
    // The raw values do not follow the panel order: original is first in the panel but has raw
    // value 3. Numbers outside the known values give an empty result instead of a default.
    EXPECT_EQ(removeToolTypeFromRaw(3), RemoveToolType::orignal);
    EXPECT_FALSE(removeToolTypeFromRaw(4));
    EXPECT_FALSE(removeToolTypeFromRaw(-1));
    EXPECT_TRUE(model.bgItems().empty()) << "the list waits for the panel";
}

// Taps and choices must keep four things in agreement: the entries' on flags, the stages in the
// chain, the AI stage's action and blur, and the posts. The cases form one sequence, each starting
// from the state the one before it left, so moving or removing one changes what the later ones
// should expect.
TEST_F(BackgroundModel, ToolsAndChoicesKeepTheStagesInStep) {
    model.appear();
    const auto bg3 = model.bgItems()[2];
    struct Case {
        const char* what;
        std::function<void()> run;
        std::array<bool, 4> tools;
        bool aiRuns, chromaRuns;
        // The AI stage's own values, read even while it is out of the chain: 7 goes with cut-out
        // and 11 with blur. Turning a tool off leaves them as they were, so after the chroma key
        // tap the action is still 7, and after the original it is still 11 with blur 0.1.
        int64_t action;
        float blur;
        // Counts for this case alone. Changing the action of a stage that is already running is no
        // add.
        int adds, posts;
    } cases[] = {
        {"a choice with no tool on cuts the person out",
         [&] { model.selectBackground(bg3); },
         {false, false, false, true},
         true,
         false,
         7,
         0,
         1,
         1},
        {"the same choice again posts again",
         [&] { model.selectBackground(bg3); },
         {false, false, false, true},
         true,
         false,
         7,
         0,
         0,
         1},
        {"tapping the entry that is on turns it off",
         [&] { tap(3); },
         {false, false, false, false},
         false,
         false,
         7,
         0,
         0,
         0},
        {"blur", [&] { tap(2); }, {false, false, true, false}, true, false, 11, 0.1f, 1, 0},
        {"a choice with blur on switches the stage to cut-out without adding it",
         [&] { model.selectBackground(bg3); },
         {false, false, false, true},
         true,
         false,
         7,
         0,
         0,
         1},
        {"blur then remove: one add",
         [&] {
             // The AI stage still runs from the case before, so both taps only change its action:
             // to 11, then back to 7.
             tap(2);
             tap(3);
         },
         {false, false, false, true},
         true,
         false,
         7,
         0,
         0,
         0},
        {"chroma key while an AI tool is on", [&] { tap(1); }, {false, true, false, false}, false, true, 7, 0, 1, 0},
        {"a choice with the chroma key on only posts",
         [&] { model.selectBackground(bg3); },
         {false, true, false, false},
         false,
         true,
         7,
         0,
         0,
         1},
        {"blur while the chroma key is on", [&] { tap(2); }, {false, false, true, false}, true, false, 11, 0.1f, 1, 0},
        {"original clears both lists and posts no item", [&] { tap(0); }, {false, false, false, false}, false, false, 11, 0.1f, 0, 1},
    };
    for (const auto& c : cases) {
        // The count of adds keeps growing over the whole test, so each case is measured as a
        // difference; the posts need none, because take() empties them.
        const int addsBefore = reports->added;
        c.run();
        EXPECT_EQ(tools(), c.tools) << c.what;
        EXPECT_EQ(inChain(ai()), c.aiRuns) << c.what;
        EXPECT_EQ(inChain(chroma()), c.chromaRuns) << c.what;
        EXPECT_EQ(aiAction(), c.action) << c.what;
        EXPECT_FLOAT_EQ(blur(), c.blur) << c.what;
        EXPECT_EQ(reports->added - addsBefore, c.adds) << c.what;
        EXPECT_EQ(chosen.take().size(), std::size_t(c.posts)) << c.what;
    }
    tap(0);
    // The braces make a list of one null item, not an empty list: the original does post, and what
    // it posts is null. It does so even though it was already tapped in the last case.
    EXPECT_EQ(chosen.take(), std::vector<BackgroundItemRef>{nullptr}) << "original posts the choice of no picture";
    for (const auto& item : model.bgItems()) EXPECT_FALSE(item->selected()) << "original clears the marks";
    EXPECT_EQ(model.lastItemSelected(), bg3) << "and keeps the last choice";
    EXPECT_TRUE(ai()->adjustMetadata()->valueChanged());
    EXPECT_EQ(rawValue(ai()->adjustMetadata()->adjustCategory()), 3);
}

TEST_F(BackgroundModel, ChoosingMarksOneAndPostsTheItemItself) {
    model.appear();
    const auto first = model.bgItems()[0], second = model.bgItems()[1];
    model.selectBackground(first);
    model.selectBackground(second);
    EXPECT_FALSE(first->selected());
    EXPECT_TRUE(second->selected());
    // Compares pointers, so a post of an equal copy would fail.
    EXPECT_EQ(chosen.take(), (std::vector<BackgroundItemRef>{first, second}));
    EXPECT_EQ(second->url, "bg_2");
    EXPECT_EQ(second->thumbnailUrl, "bg_t_2");
    EXPECT_FALSE(second->local);
}

// Follows one choice in the file dialog to its result. A video is posted with its own path and not
// listed; a picture is copied into the background folder under a new name, listed and posted; a
// missing file does neither. The model is not shown here, so the list holds nothing but the
// imports.
TEST_F(BackgroundModel, ImportsByExtension) {
    const std::string folder = home.path() + "/chosen";
    fs::create_directories(folder);
    struct Case {
        std::string name;
        bool exists;
        BackgroundType type;
        bool listed;         // appended to the list
        // A short plain extension is kept as written, capitals included. With none, with a space
        // in it, or with nine letters, only the dot remains.
        std::string suffix;  // of the copy's name ("" for none made)
    } cases[] = {
        {"clip.mp4", true, BackgroundType::video, false, ""},
        {"V.MP4", true, BackgroundType::video, false, ""},  // any case
        {"photo.png", true, BackgroundType::image, true, ".png"},
        {"LOGO.JPEG", true, BackgroundType::image, true, ".JPEG"},
        {"noextension", true, BackgroundType::image, true, "."},
        {"odd.t ar", true, BackgroundType::image, true, "."},
        {"long.abcdefghi", true, BackgroundType::image, true, "."},
        {"missing.png", false, BackgroundType::none, false, ""},
    };
    // Made once and copied for each video case, so those files hold a real movie.
    const std::string movie = folder + "/movie.mp4";
    ASSERT_TRUE(test::makeMovie(movie, {.seconds = 0.2}));
    log::setEcho(false);
    for (const auto& c : cases) {
        const std::string source = folder + "/" + c.name;
        if (c.exists && c.type == BackgroundType::video) {
            fs::copy_file(movie, source);
        } else if (c.exists) {
            ASSERT_TRUE(test::writeFlatPicture(source, 64, 36, {0, 0, 255, 255}));
        }
        chooser->answer = source;
        const std::size_t before = model.bgItems().size();
        model.openImportPanel();
        // Checked and copied off the main thread.
        ASSERT_TRUE(dispatch::RunLoop::runUntil([&] { return model.importsRunning() == 0; }, std::chrono::seconds(5)));
        const auto posted = chosen.take();
        EXPECT_EQ(model.bgItems().size() - before, c.listed ? 1u : 0u) << c.name;
        if (c.type == BackgroundType::none) {
            EXPECT_TRUE(posted.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(posted.size(), 1u) << c.name;
        const auto& item = posted[0];
        EXPECT_EQ(item->type, c.type) << c.name;
        EXPECT_TRUE(item->local) << c.name;
        EXPECT_TRUE(item->selected()) << c.name;
        if (c.type == BackgroundType::video) {
            EXPECT_EQ(item->url, source) << "a video plays where it lies";
            EXPECT_FALSE(item->thumbnailUrl);
            continue;
        }
        ASSERT_TRUE(item->url);
        const fs::path copy(*item->url);
        EXPECT_EQ(copy.parent_path(), AppFolders::backgroundFolder()) << c.name;
        // The new name has 36 characters before the suffix: 40 in all with .png, 41 with .JPEG and
        // 37 with the bare dot.
        EXPECT_EQ(copy.filename().string().size(), 36 + c.suffix.size()) << *item->url;
        EXPECT_TRUE(item->url->ends_with(c.suffix)) << *item->url;
        EXPECT_EQ(item->thumbnailUrl, item->url);
        EXPECT_TRUE(fs::is_regular_file(copy)) << c.name;
        EXPECT_EQ(model.bgItems().back(), item);
    }
    log::setEcho(true);
    // One question for each case, the missing file included; the cancelled one comes later.
    ASSERT_EQ(chooser->asked.size(), std::size(cases));
    EXPECT_EQ(chooser->asked[0].prompt, "Open");
    EXPECT_EQ(chooser->asked[0].mimeTypes,
              (std::vector<std::string>{"image/bmp", "image/png", "image/jpeg", "image/webp", "image/heic", "image/gif",
                                        "video/mp4"}));
    chooser->answer.reset();
    model.openImportPanel();  // cancelled
    EXPECT_TRUE(chosen.take().empty());
}

// Only the two pictures lying directly in the folder may be listed. The subfolder, the hidden file
// and the link to a picture outside are there to be passed over, so 10 built-in items and 2
// pictures make 12.
TEST_F(BackgroundModel, ListsTheFolderOwnPicturesWithTheirThumbnails) {
    const std::string folder = AppFolders::backgroundFolder();
    fs::create_directories(AppFolders::thumbnailFolder());
    fs::create_directories(folder + "/holiday");
    home.write(".local/share/Velorin/Background/.DS_Store", "x");
    home.write("outside/secret.png", "x");
    fs::create_symlink(home.path() + "/outside/secret.png", folder + "/link.png");
    ASSERT_TRUE(
        test::writeFlatPicture(folder + "/beach.jpg", 640, 360, {200, 120, 40, 255}, imaging::ImageFileFormat::jpeg));
    ASSERT_TRUE(
        test::writeFlatPicture(folder + "/hills.heic", 640, 360, {40, 160, 60, 255}, imaging::ImageFileFormat::heic));
    model.appear();
    EXPECT_EQ(model.bgItems().size(), 10u) << "the built-in pictures first, at once";
    ASSERT_TRUE(listed(12));
    // Gives a wrongly listed extra entry time to arrive before the exact count.
    dispatch::RunLoop::runFor(std::chrono::milliseconds(100));
    ASSERT_EQ(model.bgItems().size(), 12u);
    // Collected in a set, because the order in which the folder's pictures arrive is not part of
    // the check.
    std::set<std::string> names;
    for (std::size_t i = 10; i < 12; ++i) {
        const auto& item = model.bgItems()[i];
        EXPECT_TRUE(item->local);
        EXPECT_EQ(item->type, BackgroundType::image);
        const fs::path url(*item->url);
        names.insert(url.filename().string());
        ASSERT_TRUE(item->thumbnailUrl);
        EXPECT_EQ(*item->thumbnailUrl, AppFolders::thumbnailFolder() + "/" + url.filename().string());
        const auto thumbnail = imaging::readImageFile(*item->thumbnailUrl);
        ASSERT_TRUE(thumbnail) << *item->thumbnailUrl;
        // The 640 x 360 picture is reduced by five on both sides, which keeps its shape.
        EXPECT_EQ(thumbnail->width(), 128);
        EXPECT_EQ(thumbnail->height(), 72);
    }
    EXPECT_EQ(names, (std::set<std::string>{"beach.jpg", "hills.heic"}));

    // A second showing finds the thumbnails made and lists the same again.
    const auto made = fs::last_write_time(AppFolders::thumbnailFolder() + "/beach.jpg");
    model.disappear();
    model.appear();
    ASSERT_TRUE(listed(12));
    // An unchanged write time shows that the thumbnail was reused and not written again.
    EXPECT_EQ(fs::last_write_time(AppFolders::thumbnailFolder() + "/beach.jpg"), made);
}

// Hiding at once after showing can leave a listing under way when the next one starts. Ten
// built-in items and six pictures make 16; a late delivery from an earlier showing would push the
// count past that.
TEST_F(BackgroundModel, AQuickHideAndShowListsEachPictureOnce) {
    const std::string folder = AppFolders::backgroundFolder();
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(test::writeFlatPicture(folder + "/p" + std::to_string(i) + ".png", 320, 180, {10, 20, 30, 255}));
    for (int round = 0; round < 4; ++round) {
        model.appear();
        model.disappear();
    }
    model.appear();
    ASSERT_TRUE(listed(16));
    dispatch::RunLoop::runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(model.bgItems().size(), 16u);
    std::set<std::string> urls;
    // Items without a url would all fall together as one empty string and make the set smaller
    // than 16.
    for (const auto& item : model.bgItems()) urls.insert(item->url.value_or(""));
    EXPECT_EQ(urls.size(), 16u);
}

// Deletion has two sides: a listed picture goes together with its thumbnail and its entry, while
// items made up to name other things must leave the disk and the list as they are.
TEST_F(BackgroundModel, DeletionRemovesOnlyALocalItemsOwnFiles) {
    const std::string folder = AppFolders::backgroundFolder(), thumbnails = AppFolders::thumbnailFolder();
    ASSERT_TRUE(test::writeFlatPicture(folder + "/mine.png", 320, 180, {10, 20, 30, 255}));
    model.appear();
    ASSERT_TRUE(listed(11));
    // Index 10 is the first place after the ten built-in items.
    const auto mine = model.bgItems()[10];
    ASSERT_TRUE(fs::exists(thumbnails + "/mine.png"));
    model.deleteBackground(mine);
    EXPECT_EQ(model.bgItems().size(), 10u);
    EXPECT_FALSE(fs::exists(folder + "/mine.png"));
    EXPECT_FALSE(fs::exists(thumbnails + "/mine.png"));

    // Items that name files elsewhere, or folders, leave them alone.
    home.write("elsewhere/keep.png", "keep");
    fs::create_directories(folder + "/album");
    home.write(".local/share/Velorin/Background/album/inside.png", "keep");
    log::setEcho(false);
    // In order: a file outside the folder, a folder inside it, a path that begins with the
    // folder's name but climbs four levels back to the home folder, a file one level too deep, and
    // a built-in item. The third shows that comparing the beginning of the path is not enough.
    struct Case {
        std::optional<std::string> url, thumbnail;
        bool local;
    } cases[] = {
        {home.path() + "/elsewhere/keep.png", home.path() + "/elsewhere/keep.png", true},
        {folder + "/album", folder + "/album", true},
        {folder + "/../../../../elsewhere/keep.png", std::nullopt, true},
        {folder + "/album/inside.png", std::nullopt, true},
        {"bg_1", "bg_t_1", false},
    };
    for (const auto& c : cases) {
        auto item = std::make_shared<BackgroundItem>();
        item->url = c.url;
        item->thumbnailUrl = c.thumbnail;
        item->local = c.local;
        model.deleteBackground(item);
    }
    log::setEcho(true);
    EXPECT_TRUE(fs::exists(home.path() + "/elsewhere/keep.png"));
    EXPECT_TRUE(fs::exists(folder + "/album/inside.png"));
    EXPECT_EQ(model.bgItems().size(), 10u);
}

TEST_F(BackgroundModel, TheDialogsPostsAreListedAndChosenWhileShown) {
    auto post = [](std::any object) {
        // The post reaches the model by way of the main queue, so the queue is run before anything
        // is checked.
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::addBackground, std::move(object));
        drainMain();
    };
    auto posted = [](BackgroundType type, std::string url, bool local) {
        auto item = std::make_shared<BackgroundItem>();
        item->type = type;
        item->url = std::move(url);
        item->local = local;
        item->thumbnailUrl = item->url;
        // Set so that the copy's empty title below proves the title is left behind.
        item->title = "kept out";
        return item;
    };
    const auto photo = posted(BackgroundType::image, home.path() + "/photo.jpg", true);
    post(photo);  // not shown: nobody listens
    EXPECT_TRUE(chosen.take().empty());
    model.appear();
    model.appear();  // shown twice in a row: still one registration
    post(photo);
    auto picks = chosen.take();
    // A second registration would have answered the same post twice and given two picks.
    ASSERT_EQ(picks.size(), 1u);
    const auto copy = picks[0];
    // The model makes an item of its own with a new id and takes over the url, thumbnail, type and
    // local flag.
    EXPECT_NE(copy->bgId, photo->bgId);
    EXPECT_EQ(copy->url, photo->url);
    EXPECT_EQ(copy->thumbnailUrl, photo->thumbnailUrl);
    EXPECT_EQ(copy->type, photo->type);
    EXPECT_EQ(copy->local, photo->local);
    EXPECT_EQ(copy->title, "");
    EXPECT_EQ(model.bgItems().back(), copy);
    const std::size_t count = model.bgItems().size();
    post(posted(BackgroundType::video, "https://video.example/clip", false));
    post(posted(BackgroundType::webbrowser, "https://page.example/", false));
    // The post can carry an object of any type; one that holds no background item is ignored, so
    // three posts give two picks.
    post(std::string("not a background"));
    picks = chosen.take();
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[0]->type, BackgroundType::video);
    EXPECT_EQ(picks[1]->type, BackgroundType::webbrowser);
    EXPECT_EQ(model.bgItems().size(), count) << "videos and pages are chosen, not listed";
    model.disappear();
    post(photo);
    EXPECT_TRUE(chosen.take().empty());
}

TEST_F(BackgroundModel, MarksFollowTheScenesBackgroundAndTheRunningTools) {
    model.appear();
    auto scene = ScenesItem::create(true, nullptr, {}, nullptr);
    auto background = std::make_shared<BackgroundItem>();
    // The scene's background is a separate object, so the mark can only be found by its url: bg_3
    // is the third item.
    background->url = "bg_3";
    scene->backgroundSource = background;
    // A mark left over from before, which the scene's background must replace.
    model.bgItems()[0]->setSelected(true);
    model.onSceneChanged(scene);
    EXPECT_FALSE(model.bgItems()[0]->selected());
    EXPECT_TRUE(model.bgItems()[2]->selected());
    model.onSceneChanged(nullptr);
    for (const auto& item : model.bgItems()) EXPECT_FALSE(item->selected());

    // Tools are read from the chain.
    ai()->adjustMetadata()->setAdjustAction(AdjustAction::aiBlur);
    own.service->addAdjust(ai());
    own.service->addAdjust(chroma());
    model.onSceneChanged(nullptr);
    EXPECT_EQ(tools(), (std::array<bool, 4>{false, true, true, false}));
    own.service->removeAllAdjusts();
    drainMain();  // the toolbar's reset reaches the registered model
    model.onSceneChanged(nullptr);
    EXPECT_EQ(tools(), (std::array<bool, 4>{false, false, false, false}));
}

// Numbers past either end of the type's values, here 5 and -1, give an empty result, while 0 is a
// real value, none. A new item gets its own id of 36 characters and starts as a picture that is
// not local and has neither url nor thumbnail.
TEST(BackgroundTypeTest, RawValuesAndTheListCopy) {
    EXPECT_EQ(backgroundTypeFromRaw(3), BackgroundType::app_window);
    EXPECT_EQ(backgroundTypeFromRaw(0), BackgroundType::none);
    EXPECT_FALSE(backgroundTypeFromRaw(5));
    EXPECT_FALSE(backgroundTypeFromRaw(-1));
    BackgroundItem item;
    EXPECT_EQ(item.bgId.size(), 36u);
    EXPECT_NE(item.bgId, BackgroundItem().bgId);
    EXPECT_EQ(item.type, BackgroundType::image);
    EXPECT_FALSE(item.local);
    EXPECT_EQ(item.windowID, 0u);
    EXPECT_FALSE(item.url);
    EXPECT_FALSE(item.thumbnailUrl);
}

}  // namespace
}  // namespace velorin::testing
