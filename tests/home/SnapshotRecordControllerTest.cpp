// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/SnapshotRecordController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "core/ImageHelper.h"
#include "core/SettingManager.h"
#include "core/VImageConvert.h"
#include "home/ControlHarness.h"
#include "home/SnapshotFileNames.h"
#include "home/SnapshotRecordModel.h"
#include "platform/log/Log.h"
#include "support/MediaProbe.h"

namespace velorin {
namespace {

// What a recording without a microphone says while it runs.
const std::string kNoMicrophone = "No microphone was found: this recording has no sound.";

using namespace std::chrono_literals;

constexpr uint8_t kBlue = 20, kGreen = 140, kRed = 220;

class SnapshotRecordControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No sound server: the microphone start finds no device at once.
        setenv("PULSE_SERVER", "unix:/nonexistent/velorin-no-server", 1);
        auto& settings = SettingManager::shareSettingManager();
        settings.setRecordDir(dir.path() + "/Videos");
        settings.setRecordResolution("720");
        settings.setRecordFormat("mp4");
        settings.setSnapshotDir(dir.path() + "/Pictures");
        settings.setSnapshotDelay("immediately");
        settings.setSnapshotFormat("png");
        settings.setSnapshotSound("close");
        auto background = std::make_shared<SceneElement>();
        background->setType(ElementType::background);
        background->setZDeep(0);
        background->setBuffer(test::solid(1280, 720, kBlue, kGreen, kRed));
        layer->putElement(background);
        control = SnapshotRecordController::create({layer, nullptr, sleeper.sleeper(), folders.maker(), files});
        control->setDelegate(published);
        route->control = control;
        layer->setDelegate(route);
    }
    void TearDown() override {
        sleeper.release();
        folders.release();
        test::runMainUntil([&] { return !control->starting(); }, 5s);
        if (control->recording()) control->toggleRecording();
        test::runMainUntil([&] { return !control->delaying() && !control->snapshotting() && !control->finishing(); },
                           5s);
        while (layer->referenceCount() > 0) layer->stop();
        unsetenv("PULSE_SERVER");
    }

    std::vector<std::string> snapshotFiles() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/Pictures", ignored))
            names.push_back(entry.path().filename());
        return names;
    }

    test::TempDir dir;
    test::HeldSleeper sleeper;
    test::HeldFolderMaker folders;
    // The control's queue of file work: a test holds it to hold a finish.
    dispatch::QueueRef files = dispatch::Queue::createSerial("test.record.files");
    std::shared_ptr<Layer> layer = Layer::create();
    std::shared_ptr<test::FrameRoute> route = std::make_shared<test::FrameRoute>();
    std::shared_ptr<test::Published> published = std::make_shared<test::Published>();
    std::shared_ptr<SnapshotRecordController> control;
};

TEST(SnapshotRecordController, RecordTimeText) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00:00"}, {59, "00:00:59"}, {61, "00:01:01"}, {3600, "01:00:00"}, {3725, "01:02:05"}, {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(SnapshotRecordController::recordTimeText(seconds), text);
}

TEST_F(SnapshotRecordControllerTest, RecordingCountsPlayedSecondsAndResumesOnlyAfterItsCountDown) {
    // The press starts the recording at once (its file is made off the main
    // thread): no start is under way.
    ASSERT_TRUE(control->toggleRecording());
    EXPECT_FALSE(control->starting());
    EXPECT_TRUE(published->starting.empty());
    EXPECT_TRUE(control->recording());
    EXPECT_TRUE(control->recordPlay());
    EXPECT_EQ(control->recordTimeStr(), "00:00:00");
    EXPECT_EQ(layer->referenceCount(), 1);
    for (int i = 0; i < 3725; ++i) control->onTicks();
    EXPECT_EQ(control->recordTimeStr(), "01:02:05");

    // Paused time is not counted.
    control->toggleRecordPause("3");
    EXPECT_FALSE(control->recordPlay());
    EXPECT_TRUE(control->recordService().recorder().isPauseRecord());
    for (int i = 0; i < 10; ++i) control->onTicks();
    EXPECT_EQ(control->recordTimeStr(), "01:02:05");

    // Resume with "3": held in its first second, every button waits.
    sleeper.hold();
    control->toggleRecordPause("3");
    ASSERT_TRUE(sleeper.waitForSleeps(1));
    EXPECT_TRUE(control->delaying());
    control->toggleRecordPause("3");  // a second resume during the count-down
    control->toggleRecording();       // the record button during the count-down
    EXPECT_TRUE(control->recording());
    EXPECT_FALSE(control->recordPlay());
    sleeper.release();
    ASSERT_TRUE(test::runMainUntil([&] { return !control->delaying(); }));
    EXPECT_TRUE(control->recordPlay());  // resumed, not toggled back
    EXPECT_FALSE(control->recordService().recorder().isPauseRecord());
    EXPECT_EQ(sleeper.asked().size(), 3u);  // one count-down only
    ASSERT_TRUE(test::runMainUntil([&] { return published->countDown.size() == 5; }));
    const std::vector<std::pair<std::string, bool>> shown{
        {"3", true}, {"2", true}, {"1", true}, {"0", true}, {"0", false}};
    EXPECT_EQ(published->countDown, shown);
    control->onTicks();
    EXPECT_EQ(control->recordTimeStr(), "01:02:06");

    // Pause and an immediate resume: no count-down, no time added.
    control->toggleRecordPause("immediately");
    control->toggleRecordPause("immediately");
    ASSERT_TRUE(test::runMainUntil([&] { return control->recordPlay() && !control->delaying(); }));
    EXPECT_EQ(control->recordTimeStr(), "01:02:06");
    EXPECT_EQ(published->countDown.size(), 5u);

    // The stop answers at once; the file is saved off the main thread.
    ASSERT_TRUE(control->toggleRecording());
    EXPECT_FALSE(control->recording());
    EXPECT_FALSE(control->recordPlay());
    EXPECT_TRUE(control->finishing());
    EXPECT_EQ(published->finishing, std::vector<bool>{true});
    EXPECT_EQ(layer->referenceCount(), 0);
    EXPECT_EQ(published->states.back(), std::make_pair(false, false));
    ASSERT_TRUE(test::runMainUntil([&] { return !control->finishing(); }));
    EXPECT_EQ(published->finishing, (std::vector<bool>{true, false}));
    EXPECT_FALSE(control->recordService().running());
    EXPECT_FALSE(control->recordService().recorder().isRecording());
}

// A recording whose file cannot be made (its folder cannot be) ends as it
// began, says why and leaves nothing.
TEST_F(SnapshotRecordControllerTest, ARecordingWhoseFileCannotBeMadeEndsAndSaysWhy) {
    SettingManager::shareSettingManager().setRecordDir("/proc/velorin-no-such-folder");
    EXPECT_TRUE(control->toggleRecording());
    ASSERT_TRUE(test::runMainUntil([&] { return !control->recording() && !control->finishing(); }));
    EXPECT_FALSE(control->recordPlay());
    EXPECT_FALSE(control->recordService().running());
    EXPECT_EQ(layer->referenceCount(), 0);
    control->onTicks();
    EXPECT_EQ(control->recordTimeStr(), "00:00:00");
    ASSERT_FALSE(published->states.empty());
    EXPECT_EQ(published->states.back(), std::make_pair(false, false));
    // The notice says why, naming the folder (the press emptied it first; no
    // microphone, which the silent notice said meanwhile).
    ASSERT_GE(published->recordNotices.size(), 2u);
    EXPECT_EQ(published->recordNotices[0], "");
    EXPECT_EQ(published->recordNotices.back(),
              "The recording could not start: no file could be made in /proc/velorin-no-such-folder (No such file "
              "or directory).");
    EXPECT_FALSE(std::filesystem::exists("/proc/velorin-no-such-folder"));
    // Pause and resume have nothing to act on.
    control->toggleRecordPause("immediately");
    EXPECT_FALSE(control->delaying());
    EXPECT_FALSE(control->recordPlay());
}

TEST_F(SnapshotRecordControllerTest, ARecordFolderRemovedMidwayEndsTheRecordingAndLeavesTheOutputRunning) {
    log::Capture capture;
    layer->start();  // the camera-extension output
    ASSERT_TRUE(test::startRecording(*control));
    const std::string path = control->recordService().recorder().path();
    ASSERT_TRUE(test::runMainUntil([&] { return std::filesystem::exists(path); }));
    dispatch::RunLoop::runFor(500ms);
    std::filesystem::remove_all(dir.path() + "/Videos");
    // Ended as the record button would end it, without a press.
    ASSERT_TRUE(test::runMainUntil([&] { return !control->recording(); }));
    EXPECT_FALSE(control->recordPlay());
    EXPECT_EQ(published->states.back(), std::make_pair(false, false));
    EXPECT_FALSE(control->recordService().running());
    EXPECT_FALSE(control->recordService().recorder().isRecording());
    EXPECT_EQ(capture.count("Record error: " + path + " was removed while it was being written"), 1u);
    EXPECT_TRUE(layer->isRunning());
    EXPECT_EQ(layer->referenceCount(), 1);
    // The notice says why, in which folder, and that no file is left (it went
    // with its folder).
    // Emptied by the start, no microphone while it ran, then the failure in
    // its place.
    const std::string failed =
        "The recording in " + dir.path() + "/Videos stopped: the file was removed. No file of it was kept.";
    EXPECT_EQ(published->recordNotices, (std::vector<std::string>{"", kNoMicrophone, failed}));
    // The button starts the next recording as usual, and the notice goes.
    SettingManager::shareSettingManager().setRecordDir(dir.path() + "/Again");
    ASSERT_TRUE(test::startRecording(*control));
    EXPECT_EQ(published->recordNotices, (std::vector<std::string>{"", kNoMicrophone, failed, "", kNoMicrophone}));
    ASSERT_TRUE(control->toggleRecording());
    layer->stop();
}

// The file of a recording that ended is saved off the main thread: Record
// pressed meanwhile starts the next recording, which opens its file only once
// the last one is whole on disk.
TEST_F(SnapshotRecordControllerTest, AStartPressedWhileTheFileIsSavedOpensTheNextFileOnlyOnceItIsWhole) {
    log::Capture capture;
    ASSERT_TRUE(test::startRecording(*control));
    dispatch::RunLoop::runFor(1s);
    const std::string first = control->recordService().recorder().path();
    // The file has its name once its first picture is in: later on a busy machine.
    ASSERT_TRUE(test::runMainUntil([&] { return std::filesystem::exists(first); })) << first;

    files->suspend();  // the finish waits: the start pressed now must wait for it
    ASSERT_TRUE(control->toggleRecording());
    EXPECT_FALSE(control->recording());
    EXPECT_TRUE(control->finishing());
    EXPECT_EQ(published->states.back(), std::make_pair(false, false));
    EXPECT_EQ(layer->referenceCount(), 0);
    ASSERT_TRUE(control->toggleRecording());
    EXPECT_TRUE(control->starting());
    EXPECT_FALSE(control->toggleRecording());  // a start under way takes no press
    dispatch::RunLoop::runFor(200ms);
    EXPECT_TRUE(control->finishing());
    EXPECT_TRUE(control->starting());
    EXPECT_EQ(capture.count("Start record"), 1u) << "the next file was opened before the last was saved";

    files->resume();
    ASSERT_TRUE(test::runMainUntil([&] { return !control->finishing() && !control->starting(); }));
    ASSERT_TRUE(control->recording());
    EXPECT_EQ(published->finishing, (std::vector<bool>{true, false}));
    EXPECT_EQ(published->starting, (std::vector<bool>{true, false}));  // the start behind the finish only
    // The last file was saved before the next one was opened.
    const auto texts = capture.texts();
    const auto saved = std::find(texts.begin(), texts.end(), "Record success!");
    ASSERT_NE(saved, texts.end());
    EXPECT_EQ(std::count(saved, texts.end(), "Start record"), 1);
    const std::string second = control->recordService().recorder().path();
    EXPECT_NE(second, first);
    dispatch::RunLoop::runFor(1s);
    ASSERT_TRUE(test::stopRecording(*control));
    EXPECT_EQ(capture.count("Record success!"), 2u);
    for (const std::string& path : {first, second}) {
        SCOPED_TRACE(path);
        // Whole: its header holds its durations.
        const double duration = test::number(test::probe(path, ""), "duration");
        EXPECT_NEAR(duration, 1.0, 0.4);
        EXPECT_NEAR(test::headerDurations(path).movieMilliseconds / 1000, duration, 0.05);
    }
    // Nothing said but, while each ran, that there is no microphone.
    EXPECT_EQ(published->recordNotices, (std::vector<std::string>{"", kNoMicrophone, "", "", kNoMicrophone, ""}));
}

// A file that cannot be saved at the end (it went with its folder while the
// finish waited) says so, and the next recording goes on as usual.
TEST_F(SnapshotRecordControllerTest, AFileLostWhileItIsSavedSaysSoAndTheNextRecordingGoesOn) {
    log::Capture capture;
    ASSERT_TRUE(test::startRecording(*control));
    dispatch::RunLoop::runFor(1s);
    const std::string path = control->recordService().recorder().path();
    // The file has its name once its first picture is in: later on a busy machine.
    ASSERT_TRUE(test::runMainUntil([&] { return std::filesystem::exists(path); })) << path;
    files->suspend();
    ASSERT_TRUE(control->toggleRecording());
    std::filesystem::remove_all(dir.path() + "/Videos");
    files->resume();
    ASSERT_TRUE(test::runMainUntil([&] { return !control->finishing(); }));
    EXPECT_FALSE(control->recording());
    EXPECT_EQ(capture.count("Record success!"), 0u);
    EXPECT_EQ(capture.count("Record error: " + path + " was removed while it was being written"), 1u);
    // Emptied by the start, no microphone while it ran, then the finish.
    EXPECT_EQ(published->recordNotices,
              (std::vector<std::string>{
                  "", kNoMicrophone, "",
                  "The recording in " + dir.path() + "/Videos stopped: the file was removed. No file of it was kept."}));
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(test::startRecording(*control));
    EXPECT_EQ(published->recordNotices.back(), kNoMicrophone);  // the failure's notice went
    dispatch::RunLoop::runFor(500ms);
    const std::string next = control->recordService().recorder().path();
    ASSERT_TRUE(test::stopRecording(*control));
    EXPECT_EQ(capture.count("Record success!"), 1u);
    EXPECT_FALSE(test::probe(next, "v:0").empty());
    EXPECT_EQ(published->recordNotices.size(), 7u);  // the next one's: emptied, no microphone, emptied
    EXPECT_EQ(published->recordNotices.back(), "");
}

TEST_F(SnapshotRecordControllerTest, SnapshotsAreNamedByTheTimeAndHoldTheComposedPicture) {
    struct FormatCase {
        const char* format;
        int tolerance;  // lossy formats move colours a little
    };
    for (const auto& c : {FormatCase{"png", 0}, FormatCase{"jpeg", 8}, FormatCase{"jpg", 8}, FormatCase{"heic", 8}}) {
        SCOPED_TRACE(c.format);
        SettingManager::shareSettingManager().setSnapshotFormat(c.format);
        published->snapshots.clear();
        ASSERT_TRUE(control->snapshotButton());
        EXPECT_FALSE(control->snapshotButton());  // pending: the button is guarded
        ASSERT_TRUE(test::runMainUntil([&] { return !published->snapshots.empty() && !control->delaying(); }));
        ASSERT_TRUE(published->snapshots.front().has_value());
        const std::string path = *published->snapshots.front();
        EXPECT_EQ(control->currentSnapshottPath(), path);
        EXPECT_FALSE(control->snapshotting());
        EXPECT_EQ(layer->referenceCount(), 0);  // the snapshot gave its reference back
        const std::regex name(std::regex_replace(dir.path(), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                              "/Pictures/[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}\\." + c.format);
        EXPECT_TRUE(std::regex_match(path, name)) << path;

        const auto image = ImageHelper::loadCGImage(path);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), 1280);
        EXPECT_EQ(image->height(), 720);
        const auto pixels = VImageConvert::cgImageToBuffer(image);
        const uint8_t* p = pixels.view().row(360) + 4 * 640;
        EXPECT_NEAR(p[0], kBlue, c.tolerance);
        EXPECT_NEAR(p[1], kGreen, c.tolerance);
        EXPECT_NEAR(p[2], kRed, c.tolerance);
        std::this_thread::sleep_for(2ms);  // a new name for the next one
    }
    EXPECT_EQ(snapshotFiles().size(), 4u);
}

// A folder on a slow disk (a network share's mkdir) is made off the main
// thread: the buttons answer at once, and the snapshot, or the recording,
// follows once the folder is there.
TEST_F(SnapshotRecordControllerTest, TheSnapshotAndRecordFoldersAreMadeOffTheMainThread) {
    auto tip = std::make_shared<SnapshotRecordModel>();
    control->setDelegate(tip);
    const std::string pictures = dir.path() + "/slow/Pictures";
    SettingManager::shareSettingManager().setSnapshotDir(pictures);
    folders.hold();
    ASSERT_TRUE(control->snapshotButton());
    ASSERT_TRUE(folders.waitForFolders(1));
    EXPECT_EQ(folders.asked().back(), pictures);
    EXPECT_FALSE(control->snapshotButton());  // pending: the button is guarded
    EXPECT_FALSE(tip->showSnapshotSuccessTip());
    EXPECT_TRUE(control->snapshotting());
    EXPECT_FALSE(std::filesystem::exists(pictures));
    folders.release();
    ASSERT_TRUE(test::runMainUntil([&] { return tip->showSnapshotSuccessTip() && !control->delaying(); }));
    const SnapshotResult result = tip->snapshotResult();
    ASSERT_TRUE(result.saved()) << result.cause;
    EXPECT_EQ(std::filesystem::path(result.path).parent_path(), pictures);  // the notice names the file
    EXPECT_EQ(control->currentSnapshottPath(), result.path);
    EXPECT_EQ(ImageHelper::loadCGImage(result.path)->width(), 1280);
    EXPECT_EQ(layer->referenceCount(), 0);

    // The record button: the recording runs from the press while the folder
    // is made, and its file holds what it recorded meanwhile.
    const std::string videos = dir.path() + "/slow/Videos";
    SettingManager::shareSettingManager().setRecordDir(videos);
    folders.hold();
    ASSERT_TRUE(control->toggleRecording());
    ASSERT_TRUE(folders.waitForFolders(2));
    EXPECT_EQ(folders.asked().back(), videos);
    EXPECT_FALSE(control->starting());
    EXPECT_TRUE(control->recording());
    EXPECT_TRUE(tip->recording());
    dispatch::RunLoop::runFor(1s);
    EXPECT_FALSE(std::filesystem::exists(videos));
    folders.release();
    const std::string path = control->recordService().recorder().path();
    ASSERT_TRUE(test::runMainUntil([&] { return std::filesystem::exists(path); })) << path;
    ASSERT_TRUE(test::stopRecording(*control));
    EXPECT_FALSE(folders.askedOnMainThread());
    EXPECT_GT(test::number(test::probe(path, ""), "duration"), 0.8) << "what came before the folder was lost";
}

TEST_F(SnapshotRecordControllerTest, AnUnknownFormatFailsWithTheNoticeShown) {
    for (const char* format : {"gif", "PNG", "", "png/../../escape", "../png"}) {
        SCOPED_TRACE(format);
        SettingManager::shareSettingManager().setSnapshotFormat(format);
        published->snapshots.clear();
        published->results.clear();
        ASSERT_TRUE(control->snapshotButton());
        ASSERT_TRUE(test::runMainUntil([&] { return !published->snapshots.empty() && !control->delaying(); }));
        EXPECT_FALSE(published->snapshots.front().has_value());
        EXPECT_EQ(published->results.front().outcome, SnapshotResult::Outcome::unknownFormat);
        EXPECT_FALSE(control->currentSnapshottPath().has_value());
        EXPECT_FALSE(control->snapshotting());
        EXPECT_EQ(layer->referenceCount(), 0);
    }
    EXPECT_TRUE(snapshotFiles().empty());
    EXPECT_EQ(dir.files(), std::vector<std::string>{"Pictures"});  // nothing landed beside the folder
}

TEST_F(SnapshotRecordControllerTest, ASnapshotThatCannotBeWrittenSaysWhyAndLeavesNoFile) {
    // Root writes through any mode, so the folder is made unwritable by its
    // place: under a regular file, or in a file system that takes no files.
    const std::string blocker = dir.path() + "/a-file";
    std::ofstream(blocker) << "not a folder";
    const struct {
        std::string folder;
        const char* cause;
    } cases[] = {
        {blocker + "/Pictures", "Not a directory"},
        {"/proc/velorin-no-such-folder", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        SettingManager::shareSettingManager().setSnapshotDir(c.folder);
        published->results.clear();
        ASSERT_TRUE(control->snapshotButton());
        ASSERT_TRUE(test::runMainUntil([&] { return !published->results.empty() && !control->delaying(); }));
        const SnapshotResult& result = published->results.front();
        EXPECT_EQ(result.outcome, SnapshotResult::Outcome::notWritten);
        EXPECT_EQ(result.cause, c.cause);
        EXPECT_EQ(std::filesystem::path(result.path).parent_path(), c.folder);
        EXPECT_FALSE(control->currentSnapshottPath().has_value());
        EXPECT_FALSE(control->snapshotting());
        EXPECT_EQ(layer->referenceCount(), 0);
    }
    EXPECT_EQ(dir.files(), std::vector<std::string>{"a-file"});
}

TEST_F(SnapshotRecordControllerTest, ASnapshotDuringAnOutputWaitsForItsCountDownAndLeavesTheOutputRunning) {
    layer->start();  // the camera-extension output
    SettingManager::shareSettingManager().setSnapshotDelay("3");
    sleeper.hold();
    ASSERT_TRUE(control->snapshotButton());
    ASSERT_TRUE(sleeper.waitForSleeps(1));
    // Frames keep coming during the count-down; none is taken and the output
    // keeps its reference.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(layer->isRunning());
    EXPECT_EQ(layer->referenceCount(), 1);
    EXPECT_TRUE(snapshotFiles().empty());
    EXPECT_TRUE(control->snapshotting());
    EXPECT_FALSE(control->snapshotButton());
    EXPECT_TRUE(control->toggleRecording());  // one count-down at a time: ignored
    EXPECT_FALSE(control->recording());
    sleeper.release();
    ASSERT_TRUE(test::runMainUntil([&] { return !published->snapshots.empty() && !control->delaying(); }));
    ASSERT_TRUE(published->snapshots.front().has_value());
    EXPECT_EQ(snapshotFiles().size(), 1u);
    EXPECT_EQ(sleeper.asked().size(), 3u);
    EXPECT_TRUE(layer->isRunning());
    EXPECT_EQ(layer->referenceCount(), 1);
    test::runMainUntil([&] { return published->countDown.size() == 5; });
    EXPECT_EQ(published->countDown.front(), std::make_pair(std::string("3"), true));
    EXPECT_EQ(published->countDown.back(), std::make_pair(std::string("0"), false));
    layer->stop();
}

// The application's end: a snapshot whose shutter sounded is written whole
// first, however long its disk takes (the test holds the snapshots' queue);
// one still counting down is not taken, and gives the layer back.
TEST_F(SnapshotRecordControllerTest, TheEndWaitsForASnapshotBeingWrittenAndTakesNoneStillCountingDown) {
    auto queue = dispatch::Queue::createSerial("test.snapshot.files");
    auto ending = SnapshotRecordController::create(
        {.layer = layer, .recordService = nullptr, .sleeper = sleeper.sleeper(), .makeFolder = folders.maker(), .files = nullptr, .snapshots = queue});
    ending->setDelegate(published);
    route->control = ending;
    std::promise<void> slowDisk;
    queue->async([disk = slowDisk.get_future().share()] { disk.wait(); });
    ASSERT_TRUE(ending->snapshotButton());
    ASSERT_TRUE(test::runMainUntil([&] { return layer->referenceCount() == 0 && !ending->delaying(); }))
        << "the picture was not taken";
    EXPECT_TRUE(ending->snapshotting()) << "written before the disk answered";
    auto ended = std::async(std::launch::async, [&] { ending->finishBeforeExit(); });
    EXPECT_EQ(ended.wait_for(300ms), std::future_status::timeout) << "the end did not wait for the file";
    EXPECT_TRUE(snapshotFiles().empty());
    slowDisk.set_value();
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    const auto names = snapshotFiles();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_FALSE(SnapshotFileNames::isUnfinished(names.front())) << names.front();
    ASSERT_TRUE(ending->currentSnapshottPath());
    EXPECT_EQ(ImageHelper::loadCGImage(*ending->currentSnapshottPath())->width(), 1280);

    // Counting down at the end: no shutter, no picture, the layer given back.
    auto counting = SnapshotRecordController::create(
        {.layer = layer, .recordService = nullptr, .sleeper = sleeper.sleeper(), .makeFolder = folders.maker(), .files = nullptr, .snapshots = queue});
    route->control = counting;
    SettingManager::shareSettingManager().setSnapshotDelay("3");
    sleeper.hold();
    const std::size_t sleepsBefore = sleeper.asked().size();
    ASSERT_TRUE(counting->snapshotButton());
    ASSERT_TRUE(sleeper.waitForSleeps(sleepsBefore + 1));
    const auto start = std::chrono::steady_clock::now();
    counting->finishBeforeExit();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    sleeper.release();
    ASSERT_TRUE(test::runMainUntil([&] { return !counting->delaying(); }));
    EXPECT_FALSE(counting->snapshotting());
    EXPECT_EQ(layer->referenceCount(), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(snapshotFiles().size(), 1u);
    route->control = control;
}

}  // namespace
}  // namespace velorin
