// SPDX-License-Identifier: GPL-3.0-or-later
// The record and snapshot buttons through the home controller: composed
// frames of its own layer reach the snapshot file and the recorder after the
// registered outputs, the published state follows, and the microphone's link
// events from the audio hub reach the recorder's sound feed.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/AudioDataExchangeCenter.h"
#include "core/ImageHelper.h"
#include "core/SettingManager.h"
#include "core/VImageConvert.h"
#include "home/BackgroundSources.h"
#include "home/FrameHelpers.h"
#include "home/HomeFixture.h"
#include "home/LiveMicrophone.h"
#include "support/MediaProbe.h"
#include "support/PulseServer.h"

namespace velorin::testing {
namespace {

constexpr uint8_t kBlue = 30, kGreen = 160, kRed = 210;

// Stands in for the camera-extension sink: holds the layer like an output
// that runs and notes the composed frames it is handed.
struct HoldingOutput : MergeDelegate {
    explicit HoldingOutput(std::shared_ptr<Layer> layer) : layer(std::move(layer)) { this->layer->start(); }
    ~HoldingOutput() override { layer->stop(); }
    void mergeOutputWithBuffer(const media::PixelBufferRef&) override { ++frames; }
    std::shared_ptr<Layer> layer;
    std::atomic<int> frames{0};
};

class HomeSnapshotsTest : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        // No sound server unless a test brings its own: no microphone is found.
        setenv("PULSE_SERVER", "unix:/nonexistent/velorin-no-server", 1);
        startModel();
        // The start loaded the stored settings; the tests choose their own.
        auto& settings = SettingManager::shareSettingManager();
        settings.setSnapshotDir(home->path() + "/Shots");
        settings.setSnapshotDelay("immediately");
        settings.setSnapshotFormat("png");
        settings.setSnapshotSound("close");
        settings.setRecordDir(home->path() + "/Movies");
        settings.setRecordResolution("720");
        settings.setRecordFormat("mp4");
        settings.setRecordDelay("immediately");
        model->frameRoad()->updateBackgroundElement(solidFrame(1280, 720, kBlue, kGreen, kRed));
    }
    void TearDown() override {
        if (model) runUntil([&] { return !model->snapshotRecordModel().recordStarting(); });
        if (model && model->recording()) model->toggleRecording();
        if (model) runUntil([&] { return !model->snapshotRecordModel().recordFinishing(); });
        unsetenv("PULSE_SERVER");
        HomeFixture::TearDown();
    }
};

TEST_F(HomeSnapshotsTest, ASnapshotHoldsTheComposedPixelsAndTheOutputKeepsRunning) {
    auto output = std::make_shared<HoldingOutput>(model->layer());
    model->frameRoad()->addOutput(FrameRoad::Place::recorder, output);
    ASSERT_TRUE(runUntil([&] { return output->frames > 0; }));

    ASSERT_TRUE(model->takeSnapshot());
    EXPECT_FALSE(model->takeSnapshot());  // guarded while pending
    ASSERT_TRUE(runUntil([&] { return model->showSnapshotSuccessTip(); }));
    const auto path = model->snapshotRecord()->currentSnapshottPath();
    ASSERT_TRUE(path);
    EXPECT_EQ(std::filesystem::path(*path).parent_path(), home->path() + "/Shots");
    EXPECT_EQ(std::filesystem::path(*path).extension(), ".png");
    const auto image = ImageHelper::loadCGImage(*path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 1280);
    EXPECT_EQ(image->height(), 720);
    const auto pixels = VImageConvert::cgImageToBuffer(image);
    const uint8_t* p = pixels.view().row(360) + 4 * 640;
    EXPECT_EQ(p[0], kBlue);
    EXPECT_EQ(p[1], kGreen);
    EXPECT_EQ(p[2], kRed);

    // The output's reference is untouched and its frames go on.
    EXPECT_EQ(model->layer()->referenceCount(), 1);
    const int seen = output->frames;
    EXPECT_TRUE(runUntil([&] { return output->frames > seen + 2; }));
}

TEST_F(HomeSnapshotsTest, ASnapshotIsOpaqueWhereTheCompositionHasEmptyStrips) {
    // A square window as the background: padded to the frame's shape with
    // transparent strips at its sides, which the camera and the recording
    // show black.
    const auto window = solidFrame(720, 720, kBlue, kGreen, kRed);
    const auto picture = VImageConvert::pixelBufferToBuffer(window);
    ASSERT_FALSE(picture.failed);
    const auto padded = VImageConvert::padToAspect(picture.buffer.view(), BackgroundSources::kBackgroundAspect);
    ASSERT_TRUE(padded);
    ASSERT_EQ(padded->baseAddress()[3], 0) << "the strips are expected to be transparent";
    model->frameRoad()->updateBackgroundElement(padded);

    ASSERT_TRUE(model->takeSnapshot());
    ASSERT_TRUE(runUntil([&] { return model->showSnapshotSuccessTip(); }));
    const auto path = model->snapshotRecord()->currentSnapshottPath();
    ASSERT_TRUE(path);
    const auto pixels = VImageConvert::cgImageToBuffer(ImageHelper::loadCGImage(*path));
    ASSERT_EQ(pixels.width(), padded->width());
    ASSERT_EQ(pixels.height(), padded->height());
    long seeThrough = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) seeThrough += pixels.view().row(y)[4 * x + 3] != 255;
    EXPECT_EQ(seeThrough, 0);
    const uint8_t* strip = pixels.view().row(360) + 4 * 10;
    EXPECT_EQ(strip[0] + strip[1] + strip[2], 0) << "a strip is black";
    const uint8_t* middle = pixels.view().row(360) + 4 * (pixels.width() / 2);
    EXPECT_EQ(middle[0], kBlue);
    EXPECT_EQ(middle[1], kGreen);
    EXPECT_EQ(middle[2], kRed);
}

TEST_F(HomeSnapshotsTest, AnUnknownFormatWritesNothingAndStillShowsTheNotice) {
    SettingManager::shareSettingManager().setSnapshotFormat("../png");
    ASSERT_TRUE(model->takeSnapshot());
    ASSERT_TRUE(runUntil([&] { return model->showSnapshotSuccessTip(); }));
    EXPECT_FALSE(model->snapshotRecord()->currentSnapshottPath());
    EXPECT_EQ(model->snapshotRecordModel().snapshotResult().outcome, SnapshotResult::Outcome::unknownFormat);
    EXPECT_EQ(model->layer()->referenceCount(), 0);
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::is_empty(home->path() + "/Shots", ignored));
}

TEST_F(HomeSnapshotsTest, WithNothingComposedASnapshotEndsAtOnceAndTakesNoLaterPicture) {
    model->frameRoad()->removeBackgroundElement();  // no camera either: the scene composes nothing
    ASSERT_TRUE(model->takeSnapshot());
    ASSERT_TRUE(runUntil([&] { return model->showSnapshotSuccessTip(); }, std::chrono::seconds(2)));
    EXPECT_EQ(model->snapshotRecordModel().snapshotResult().outcome, SnapshotResult::Outcome::nothingToSave);
    EXPECT_FALSE(model->snapshotRecord()->snapshotting());
    EXPECT_EQ(model->layer()->referenceCount(), 0);

    // A background chosen afterwards, with the composition running for an
    // output, is no snapshot of that press.
    model->frameRoad()->updateBackgroundElement(solidFrame(1280, 720, kBlue, kGreen, kRed));
    auto output = std::make_shared<HoldingOutput>(model->layer());
    model->frameRoad()->addOutput(FrameRoad::Place::recorder, output);
    ASSERT_TRUE(runUntil([&] { return output->frames > 5; }));
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::is_empty(home->path() + "/Shots", ignored));
    // The next press saves the picture.
    ASSERT_TRUE(model->takeSnapshot());
    ASSERT_TRUE(runUntil([&] { return model->snapshotRecordModel().snapshotResult().saved(); }));
    EXPECT_TRUE(model->snapshotRecord()->currentSnapshottPath());
}

TEST_F(HomeSnapshotsTest, ARecordingFromTheControllerHasPictureAndMicrophoneSound) {
    unsetenv("PULSE_SERVER");
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.ready());
    test::LiveMicrophone microphone;
    ASSERT_TRUE(microphone.ready());
    auto& audio = AudioDataExchangeCenter::shareAudioDataExchangeCenter();

    ASSERT_TRUE(model->toggleRecording());
    EXPECT_FALSE(model->snapshotRecordModel().recordStarting());  // it runs from the press
    EXPECT_TRUE(model->recording());
    EXPECT_TRUE(model->recordPlay());
    EXPECT_EQ(model->recordTimeStr(), "00:00:00");
    // The microphone's link event went through the controller to the feed.
    EXPECT_EQ(audio.observerCount(), 1u);
    dispatch::RunLoop::runFor(600ms);
    model->toggleRecordPause();
    EXPECT_FALSE(model->recordPlay());
    dispatch::RunLoop::runFor(300ms);
    model->toggleRecordPause();  // "immediately": no count-down shown
    ASSERT_TRUE(runUntil([&] { return model->recordPlay(); }));
    EXPECT_FALSE(model->showDelay());
    dispatch::RunLoop::runFor(600ms);

    const std::string path = model->snapshotRecord()->recordService().recorder().path();
    ASSERT_TRUE(model->toggleRecording());
    EXPECT_FALSE(model->recording());
    EXPECT_FALSE(model->recordPlay());
    EXPECT_EQ(audio.observerCount(), 0u);
    EXPECT_EQ(model->layer()->referenceCount(), 0);
    // The file is saved off the main thread.
    EXPECT_TRUE(model->snapshotRecordModel().recordFinishing());
    ASSERT_TRUE(runUntil([&] { return !model->snapshotRecordModel().recordFinishing(); }));

    EXPECT_EQ(std::filesystem::path(path).parent_path(), home->path() + "/Movies");
    const auto video = test::probe(path, "v:0");
    ASSERT_FALSE(video.empty()) << path;
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("width"), "1280");
    EXPECT_EQ(video.at("height"), "720");
    // About the 1.2 s played; the 0.3 s pause is left out.
    EXPECT_NEAR(test::number(video, "duration"), 1.2, 0.5);
    const auto sound = test::probe(path, "a:0");
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(sound.at("codec_name"), "aac");
}

}  // namespace
}  // namespace velorin::testing
