// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BackgroundsModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/NotificationDefines.h"
#include "core/VImageConvert.h"
#include "home/FrameHelpers.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "support/MovieMaker.h"
#include "support/PictureFiles.h"
#include "support/TempHome.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;
using testing::pixelAt;

// What the controller would do with the model's requests, recorded. The
// road's hooks may be called from the sources' threads.
struct FakeController {
    mutable std::mutex mutex;
    std::vector<media::PixelBufferRef> elements, previews, videoPreviews;
    int removedElements = 0, withdrawnPreviews = 0, withdrawnVideoPreviews = 0;
    std::vector<bool> layouts;  // true: full box
    std::vector<BackgroundItemRef> saved;
    // What the selected scene holds; nullopt: no scene is selected.
    std::optional<BackgroundItemRef> scene = BackgroundItemRef{};

    BackgroundsModel::Hooks hooks() {
        BackgroundsModel::Hooks h;
        h.updateElement = [this](const media::PixelBufferRef& b) { locked([&] { elements.push_back(b); }); };
        h.removeElement = [this] { locked([&] { ++removedElements; }); };
        h.publishPreview = [this](const media::PixelBufferRef& b) { locked([&] { previews.push_back(b); }); };
        h.withdrawPreview = [this] { locked([&] { ++withdrawnPreviews; }); };
        h.publishVideoPreview = [this](const media::PixelBufferRef& b) { locked([&] { videoPreviews.push_back(b); }); };
        h.withdrawVideoPreview = [this] { locked([&] { ++withdrawnVideoPreviews; }); };
        h.layoutCameraBox = [this](bool full) { layouts.push_back(full); };
        // The scene keeps the item itself (the controller keeps a copy).
        h.saveSceneBackground = [this](const BackgroundItemRef& item) -> BackgroundItemRef {
            if (!scene) return nullptr;
            scene = item;
            saved.push_back(item);
            return item;
        };
        h.selectedSceneBackground = [this] { return scene; };
        return h;
    }
    std::size_t elementCount() const {
        std::lock_guard lock(mutex);
        return elements.size();
    }
    media::PixelBufferRef lastElement() const {
        std::lock_guard lock(mutex);
        return elements.empty() ? nullptr : elements.back();
    }
    template <class F>
    void locked(F f) {
        std::lock_guard lock(mutex);
        f();
    }
};

imaging::ImageRef smallImage() { return imaging::Image::create(8, 8, imaging::ImageLayout::bgra, imaging::AlphaMode::premultiplied); }

BackgroundItemRef item(BackgroundType type, std::optional<std::string> url, bool local) {
    auto made = std::make_shared<BackgroundItem>();
    made->type = type;
    made->url = std::move(url);
    made->local = local;
    return made;
}

class BackgroundsModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No X server answers at this number: a window capture started here
        // reaches nobody's screen.
        model = std::make_unique<BackgroundsModel>(fake.hooks(), ":9962");
    }
    void TearDown() override {
        model.reset();
        drain();
    }
    static void drain() {
        for (int round = 0; round < 16 && dispatch::drainMainQueue() > 0; ++round) {
        }
    }
    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        return dispatch::RunLoop::runUntil(done, timeout);
    }
    // A PNG of width x height that a blur changes.
    std::string pictureFile(int width, int height) {
        const std::string path = home.path() + "/bg-" + std::to_string(width) + "x" + std::to_string(height) + ".png";
        EXPECT_TRUE(test::writePicture(path, test::rampPicture(width, height)));
        return path;
    }
    // Chooses a local picture and waits until the worker's result is in.
    void showStill(const std::string& path) {
        const auto before = model->backgroundCVbuffer();
        model->setImageBackground(item(BackgroundType::image, path, true));
        ASSERT_TRUE(runUntil([&] { return model->backgroundCVbuffer() != before; }));
    }

    test::TempHome home;
    FakeController fake;
    std::unique_ptr<BackgroundsModel> model;
};

// The panel's choice: the camera box fills the preview, the scene keeps a
// copy, and the copy is shown by its type; without a selected scene there is
// no copy and nothing is shown.
TEST_F(BackgroundsModelTest, AChoiceIsKeptByTheSelectedSceneAndShownByItsType) {
    struct Case {
        const char* name;
        BackgroundType type;
        std::optional<std::string> url;
        bool local;
        bool sceneSelected;
        std::vector<bool> layouts;
        bool web, still;
    };
    const std::string picture = pictureFile(640, 360);
    const Case cases[] = {
        {"picture", BackgroundType::image, picture, true, true, {true}, false, true},
        {"page", BackgroundType::webbrowser, "http://127.0.0.1:9/page", false, true, {true, false}, true, false},
        {"remote text that is no URL", BackgroundType::video, "not a url", false, true, {true}, false, false},
        {"window", BackgroundType::app_window, std::nullopt, false, true, {true}, false, false},
        {"none", BackgroundType::none, std::nullopt, false, true, {true}, false, false},
        {"picture, no scene selected", BackgroundType::image, picture, true, false, {true}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.layouts.clear();
        fake.saved.clear();
        fake.scene = c.sceneSelected ? std::optional<BackgroundItemRef>(BackgroundItemRef{}) : std::nullopt;
        model->setBlurTipValue(0);
        std::vector<std::string> announced;
        auto token = notify::NotificationCenter::defaultCenter().addObserver(
            NotificationDefines::changeWebUrl, nullptr, [&](const notify::Notification& note) {
                if (auto url = std::any_cast<std::string>(&note.object)) announced.push_back(*url);
            });
        const auto chosen = item(c.type, c.url, c.local);
        const auto before = fake.elementCount();
        model->changeBackground(chosen);
        notify::NotificationCenter::defaultCenter().removeObserver(token);
        drain();

        EXPECT_EQ(fake.layouts, c.layouts);
        ASSERT_EQ(fake.saved.size(), c.sceneSelected ? 1u : 0u);
        if (c.sceneSelected) {
            EXPECT_EQ(fake.saved[0], chosen);
        }
        EXPECT_EQ(model->playWebbrowser(), c.web);
        EXPECT_EQ(announced.size(), c.web ? 1u : 0u);
        if (c.web) {
            EXPECT_EQ(model->webUrl(), *c.url);
        }
        EXPECT_FALSE(model->playVideo());
        if (c.still) {
            ASSERT_TRUE(runUntil([&] { return fake.elementCount() > before; }));
            EXPECT_EQ(fake.lastElement(), model->backgroundCVbuffer());
            EXPECT_EQ(fake.lastElement()->width(), 1280);  // the output size of its width
            EXPECT_EQ(fake.lastElement()->height(), 720);
        } else {
            dispatch::RunLoop::runFor(100ms);
            EXPECT_EQ(fake.elementCount(), before);
        }
    }
}

// A still picture takes tens of milliseconds to be ready: whatever is chosen
// after it wins, and a move of the blur chip does not bring back the picture
// it replaced.
TEST_F(BackgroundsModelTest, AnyLaterChoiceWinsOverAStillPictureOnItsWay) {
    const std::string large = pictureFile(3840, 2160), small = pictureFile(320, 180);
    model->setBlurTipValue(0);
    using Choose = std::function<void(BackgroundsModel&)>;
    const std::pair<const char*, Choose> later[] = {
        {"page",
         [](BackgroundsModel& m) { m.changeBackground(item(BackgroundType::webbrowser, "http://127.0.0.1:9/", false)); }},
        {"no picture", [](BackgroundsModel& m) { m.setImageBackground(nullptr); }},
        {"window picker without capture", [](BackgroundsModel& m) { m.addScreen(std::make_shared<AppScreenItem>()); }},
        {"a scene without a background", [](BackgroundsModel& m) { m.restoreBackground(nullptr); }},
    };
    for (const auto& [name, choose] : later) {
        SCOPED_TRACE(name);
        showStill(small);
        const auto before = fake.elementCount();
        model->setImageBackground(item(BackgroundType::image, large, true));
        choose(*model);
        model->applyBackgroundBlur(30);
        model->blurChipMoved(0);
        EXPECT_EQ(fake.elementCount(), before);
        // The worker takes one job after another: once a picture chosen now
        // shows, the large one's turn is over.
        showStill(small);
        drain();
        std::lock_guard lock(fake.mutex);
        EXPECT_EQ(fake.elements.size(), before + 1);
        for (const auto& element : fake.elements) EXPECT_NE(element->width(), 3840);
    }
}

// A file just imported carries the picture its check decoded: choosing it
// shows that picture and reads no file (here the file holds another picture,
// of another size). The item gives the picture up at once, so a later choice
// of it reads the file.
TEST_F(BackgroundsModelTest, AnImportedPictureIsShownAsItsCheckDecodedItWithoutReadingTheFileAgain) {
    model->setBlurTipValue(0);
    const auto chosen = item(BackgroundType::image, pictureFile(640, 360), true);
    chosen->checkedPicture = imaging::readImageFile(pictureFile(1920, 1080));
    ASSERT_TRUE(chosen->checkedPicture);
    const auto loads = model->stillLoads();
    const auto before = fake.elementCount();
    model->changeBackground(chosen);
    EXPECT_FALSE(chosen->checkedPicture) << "the list's item keeps no whole picture";
    ASSERT_TRUE(runUntil([&] { return fake.elementCount() > before; }));
    EXPECT_EQ(fake.lastElement()->width(), 1920) << "the checked picture, not the file";
    EXPECT_EQ(model->stillLoads(), loads);

    model->changeBackground(chosen);
    ASSERT_TRUE(runUntil([&] { return fake.elementCount() > before + 1; }));
    EXPECT_EQ(fake.lastElement()->width(), 1280);
    EXPECT_EQ(model->stillLoads(), loads + 1);
}

TEST_F(BackgroundsModelTest, NoPictureTakesTheBackgroundAwayAtOnceAndKeepsTheSharpCopy) {
    model->setBlurTipValue(0);
    showStill(pictureFile(320, 180));
    model->setBackgroundFrame(smallImage());
    const auto sharp = model->backgroundCVbuffer();
    model->setImageBackground(nullptr);
    EXPECT_EQ(fake.removedElements, 1);
    EXPECT_EQ(fake.withdrawnPreviews, 1);
    EXPECT_EQ(model->backgroundFrame(), nullptr);
    EXPECT_EQ(model->backgroundCVbuffer(), sharp);
}

// The blur chip over a kept still: the strength is applied on the worker and
// only the newest reaches the road; 0 shows the sharp picture at once; with no
// chip at all a new picture is kept but not shown.
TEST_F(BackgroundsModelTest, TheBlurChipBlursTheStillOnTheWorkerNewestStrengthWinning) {
    const std::string path = pictureFile(1920, 1080);
    showStill(path);
    EXPECT_EQ(fake.elementCount(), 0u);  // no chip: kept, not shown
    ASSERT_TRUE(model->backgroundCVbuffer());

    model->blurChipMoved(0);
    ASSERT_EQ(fake.elementCount(), 1u);
    const auto sharp = model->backgroundCVbuffer();
    EXPECT_EQ(fake.lastElement(), sharp);

    model->blurChipMoved(20);
    model->blurChipMoved(60);
    EXPECT_EQ(model->blurTipValue(), std::optional<int>(60));
    ASSERT_TRUE(runUntil([&] { return fake.elementCount() > 1; }));
    dispatch::RunLoop::runFor(300ms);
    ASSERT_EQ(fake.elementCount(), 2u) << "a stale strength reached the road";
    const auto shown = fake.lastElement();
    const auto expected = VImageConvert::boxBlur(sharp, 0.6f);
    ASSERT_TRUE(shown && expected);
    ASSERT_EQ(shown->width(), expected->width());
    for (int y = 0; y < shown->height(); y += 97)
        ASSERT_EQ(0, std::memcmp(pixelAt(shown, 0, y), pixelAt(expected, 0, y), 4 * shown->width())) << y;

    // A new picture takes the chip's strength on its way.
    showStill(pictureFile(1280, 720));
    EXPECT_EQ(fake.elementCount(), 3u);
    EXPECT_NE(fake.lastElement(), model->backgroundCVbuffer());
}

// The panel's "original" entry removes a still picture only.
TEST_F(BackgroundsModelTest, TheOriginalEntryClearsAStillPictureOnly) {
    struct Case {
        const char* name;
        std::optional<BackgroundItemRef> scene;
        bool cleared;
    };
    const Case cases[] = {
        {"no scene selected", std::nullopt, true},
        {"a picture", item(BackgroundType::image, "bg_1", false), true},
        {"a movie", item(BackgroundType::video, "/m.mp4", true), false},
        {"a page", item(BackgroundType::webbrowser, "http://127.0.0.1:9/", false), false},
        {"a window", item(BackgroundType::app_window, std::nullopt, false), false},
        {"nothing", BackgroundItemRef{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.scene = c.scene;
        fake.saved.clear();
        const int removed = fake.removedElements;
        model->clearImageBackground();
        EXPECT_EQ(fake.removedElements - removed, c.cleared ? 1 : 0);
        EXPECT_EQ(fake.saved.size(), c.cleared && c.scene ? 1u : 0u);
        if (c.cleared && c.scene) {
            EXPECT_EQ(fake.saved[0], nullptr);
        }
    }
}

TEST_F(BackgroundsModelTest, TheWindowPickerCapturesAWindowOrForgetsTheScenesBackground) {
    auto window = std::make_shared<AppScreenItem>();
    window->windowID = 4242;
    window->setCapture(true);
    model->addScreen(window);
    EXPECT_EQ(fake.layouts, std::vector<bool>{false});
    ASSERT_EQ(fake.saved.size(), 1u);
    EXPECT_EQ(fake.saved[0]->type, BackgroundType::app_window);
    EXPECT_EQ(fake.saved[0]->windowID, 4242u);
    EXPECT_TRUE(model->backgroundSources()->isCaptureScreen());
    EXPECT_TRUE(model->backgroundSources()->windowCaptureRunning());

    window->setCapture(false);
    model->addScreen(window);
    ASSERT_EQ(fake.saved.size(), 2u);
    EXPECT_EQ(fake.saved[1], nullptr);
    EXPECT_FALSE(model->backgroundSources()->isCaptureScreen());
    EXPECT_FALSE(model->backgroundSources()->windowCaptureRunning());
}

// A movie's pictures reach the element and the movie layer; its flag and its
// picture follow on the main thread, and a stop leaves no picture behind.
TEST_F(BackgroundsModelTest, AMovieFeedsTheRoadAndStopsWithItsPicture) {
    const std::string movie = home.path() + "/green.mp4";
    ASSERT_TRUE(test::makeMovie(movie, {.seconds = 0.4, .colour = "0x00FF00"}));
    model->changeBackground(item(BackgroundType::video, movie, true));
    EXPECT_TRUE(model->playVideo());  // published at once on the main thread
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(fake.mutex);
        return !fake.elements.empty() && !fake.videoPreviews.empty();
    }));
    {
        std::lock_guard lock(fake.mutex);
        EXPECT_EQ(fake.elements.back()->width(), 320);
        EXPECT_EQ(fake.videoPreviews.back()->width(), 320);
    }
    // The road hands the preview back on the main queue.
    const auto picture = smallImage();
    model->offerVideoFrame(picture);
    EXPECT_EQ(model->videoFrame(), picture);

    model->changeBackground(item(BackgroundType::none, std::nullopt, false));
    EXPECT_FALSE(model->playVideo());
    EXPECT_FALSE(model->backgroundSources()->displayLinkRunning());
    EXPECT_EQ(model->videoFrame(), nullptr);
    EXPECT_GE(fake.withdrawnVideoPreviews, 1);
    // A late picture of the stopped movie shows nothing.
    model->offerVideoFrame(picture);
    EXPECT_EQ(model->videoFrame(), nullptr);
}

// Selecting a scene brings back what it kept, stopping what ran before.
TEST_F(BackgroundsModelTest, ASceneBringsBackWhatItKept) {
    model->setBlurTipValue(0);
    model->setWebBackground(item(BackgroundType::webbrowser, "http://127.0.0.1:9/a", false));
    ASSERT_TRUE(model->playWebbrowser());

    model->restoreBackground(item(BackgroundType::webbrowser, "http://127.0.0.1:9/b", false));
    EXPECT_TRUE(model->playWebbrowser());
    EXPECT_EQ(model->webUrl(), "http://127.0.0.1:9/b");

    const std::string picture = pictureFile(320, 180);
    model->restoreBackground(item(BackgroundType::image, picture, true));
    EXPECT_FALSE(model->playWebbrowser());
    ASSERT_TRUE(runUntil([&] { return fake.elementCount() == 1; }));

    const int removed = fake.removedElements;
    model->restoreBackground(nullptr);
    EXPECT_EQ(fake.removedElements, removed + 1);
    EXPECT_EQ(model->backgroundFrame(), nullptr);
}

// Work on the worker for a model that went is dropped, and nothing reaches
// the road from it afterwards.
TEST_F(BackgroundsModelTest, AModelThatGoesTakesItsPendingPictureAlong) {
    model->setBlurTipValue(0);
    model->setImageBackground(item(BackgroundType::image, pictureFile(3840, 2160), true));
    model.reset();
    dispatch::RunLoop::runFor(1500ms);
    EXPECT_EQ(fake.elementCount(), 0u);
}

}  // namespace
}  // namespace velorin
