// SPDX-License-Identifier: GPL-3.0-or-later
// The colour stages of the chain: the LUT filter on its own queue and the
// chroma key.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>

#include "engine/adjust/AdjustFactory.h"
#include "engine/adjust/AdjustFakes.h"
#include "support/TempHome.h"

namespace velorin {
namespace {

using namespace test;

// Every result a stage hands on; the first one can be held at a gate so that
// the stage's worker stays busy with it.
class Results : public AdjustResultDelegate {
public:
    void adjustResultWithSender(const IAdjust&, const ChannelRef& channel, const media::PixelBufferRef& buffer) override {
        bool hold;
        {
            std::lock_guard lock(mutex_);
            frames.emplace_back(channel, buffer);
            hold = holdFirst && frames.size() == 1;
        }
        condition_.notify_all();
        if (hold) release.wait();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, 2s, [&] { return frames.size() >= count; });
    }
    std::vector<media::PixelBufferRef> buffers() {
        std::lock_guard lock(mutex_);
        std::vector<media::PixelBufferRef> out;
        for (auto& f : frames) out.push_back(f.second);
        return out;
    }
    // The chain's newest frame, as a stage may read it.
    media::PixelBufferRef newestFrame() const override {
        ++newestAsked;
        return newest;
    }
    media::PixelBufferRef newest;
    mutable std::atomic<int> newestAsked{0};
    bool holdFirst = false;
    Gate release;
    std::vector<std::pair<ChannelRef, media::PixelBufferRef>> frames;

private:
    std::mutex mutex_;
    std::condition_variable condition_;
};

// A size-2 cube whose entries are f(r, g, b).
std::string cube(float base) {
    std::ostringstream text;
    text << "TITLE test\nLUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) text << base + 0.5f * r << ' ' << base + 0.3f * g << ' ' << base << '\n';
    return text.str();
}

media::PixelBufferRef copyOf(const media::PixelBufferRef& frame) {
    auto copy = media::PixelBuffer::create(frame->width(), frame->height(), media::PixelFormat::BGRA);
    std::memcpy(copy->baseAddress(), frame->baseAddress(), frame->bytesPerRow() * frame->height());
    return copy;
}

bool samePixels(const media::PixelBufferRef& a, const media::PixelBufferRef& b) {
    return a->bytesPerRow() == b->bytesPerRow() &&
           std::memcmp(a->baseAddress(), b->baseAddress(), a->bytesPerRow() * a->height()) == 0;
}

class FilterStageTest : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& text) {
        home.write(name, text);
        return home.path() + "/" + name;
    }
    // What a fresh engine with this file makes of the frame.
    media::PixelBufferRef expected(const media::PixelBufferRef& frame, const std::string& path) {
        auto copy = copyOf(frame);
        FilterHub hub;
        hub.loadLutModelHub(path);
        hub.effectHub(copy->baseAddress(), static_cast<int32_t>(copy->bytesPerRow() / 4), copy->height());
        return copy;
    }
    void start(const std::string& path) {
        stage->adjustMetadata()->setAdjustLabel(path);
        stage->setDelegate(results);
        stage->prepareAdjust();
        ASSERT_TRUE(tableReady());
    }
    // The table is read off the caller's thread: waits for the newest load.
    bool tableReady() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!stage->tableReady()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void TearDown() override { stage->removeAdjust(); }

    TempHome home;
    std::shared_ptr<FilterAdjust> stage = std::make_shared<FilterAdjust>(3);
    std::shared_ptr<Results> results = std::make_shared<Results>();
    ChannelRef camera = channel(9, "CAM");
};

TEST_F(FilterStageTest, RecoloursInPlaceAndTakesANewTableOnceItIsRead) {
    const std::string warm = file("warm.cube", cube(0.2f)), cold = file("cold.cube", cube(0.6f)),
                      dim = file("dim.cube", cube(0.1f));
    EXPECT_EQ(stage->adjustMetadata()->adjustCategory(), AdjustCategory::lutFilter);
    start(warm);
    EXPECT_TRUE(stage->hasTable());
    auto first = numbered(6, 3), second = numbered(6, 3), third = numbered(6, 3), fourth = numbered(6, 3);
    const auto wantWarm = expected(first, warm), wantCold = expected(second, cold), wantDim = expected(third, dim);
    ASSERT_FALSE(samePixels(wantWarm, wantCold));

    stage->adjustWithChannel(camera, first);
    ASSERT_TRUE(results->waitFor(1));
    // A panel's change: the label, its flag and the load it asks for.
    stage->adjustMetadata()->setAdjustLabel(cold);
    stage->adjustMetadata()->setValueChanged(true);
    stage->loadLabelTable();
    ASSERT_TRUE(tableReady());
    stage->adjustWithChannel(camera, second);
    ASSERT_TRUE(results->waitFor(2));
    EXPECT_FALSE(stage->adjustMetadata()->valueChanged());  // no second load for the flag

    // A change seen only through the flag: the frame that finds it starts the
    // load and keeps an engine it has; a frame after the load has the new look.
    stage->adjustMetadata()->setAdjustLabel(dim);
    stage->adjustMetadata()->setValueChanged(true);
    stage->adjustWithChannel(camera, third);
    ASSERT_TRUE(results->waitFor(3));
    ASSERT_TRUE(tableReady());
    stage->adjustWithChannel(camera, fourth);
    ASSERT_TRUE(results->waitFor(4));

    EXPECT_EQ(results->frames[0].first, camera);
    EXPECT_EQ(results->frames[0].second, first);  // the very buffer, changed in place
    EXPECT_EQ(results->frames[1].second, second);
    EXPECT_TRUE(samePixels(first, wantWarm));  // recoloured before the change: the old look
    EXPECT_TRUE(samePixels(second, wantCold));
    EXPECT_TRUE(samePixels(third, wantCold) || samePixels(third, wantDim));
    EXPECT_TRUE(samePixels(fourth, wantDim));
}

// Loads that overlap: the newest choice is the table that stays, also when an
// earlier, larger file is read after it.
TEST_F(FilterStageTest, TheNewestLoadWinsOverAnEarlierSlowerOne) {
    std::ostringstream large;
    large << "LUT_3D_SIZE 64\n";
    for (int i = 0; i < 64 * 64 * 64; ++i) large << "0.9 0.9 0.9\n";
    const std::string slow = file("slow.cube", large.str()), quick = file("quick.cube", cube(0.3f));
    start(quick);
    for (int round = 0; round < 5; ++round) {
        stage->adjustMetadata()->setAdjustLabel(slow);
        stage->loadLabelTable();
        stage->adjustMetadata()->setAdjustLabel(quick);
        stage->loadLabelTable();
    }
    ASSERT_TRUE(tableReady());
    std::this_thread::sleep_for(50ms);  // time for a stale load to land, if it could
    auto frame = numbered(6, 3);
    const auto want = expected(frame, quick);
    stage->adjustWithChannel(camera, frame);
    ASSERT_TRUE(results->waitFor(1));
    EXPECT_TRUE(samePixels(frame, want));
}

// Whatever is wrong with the setting, frames still come out, unchanged.
TEST_F(FilterStageTest, ATableThatCannotBeLoadedPassesFramesUnchanged) {
    const AdjustLabel labels[] = {home.path() + "/missing.cube", file("short.cube", "LUT_3D_SIZE 2\n0 0 0\n"),
                                  file("huge.cube", "LUT_3D_SIZE 100000\n0 0 0\n"), int64_t{5}, AdjustLabel{}};
    for (std::size_t i = 0; i < std::size(labels); ++i) {
        stage->adjustMetadata()->setAdjustLabel(labels[i]);
        stage->setDelegate(results);
        stage->prepareAdjust();
        ASSERT_TRUE(tableReady()) << i;
        EXPECT_FALSE(stage->hasTable()) << i;
        auto frame = numbered(5, 2);
        const auto before = copyOf(frame);
        stage->adjustWithChannel(camera, frame);
        ASSERT_TRUE(results->waitFor(i + 1)) << i;
        EXPECT_EQ(results->buffers()[i], frame) << i;
        EXPECT_TRUE(samePixels(frame, before)) << i;
        stage->removeAdjust();
    }
}

// A load runs the chain's newest frame through its new engine before frames
// get it, and leaves that frame as it was; a newest frame of another format,
// or none, is only left unused.
TEST_F(FilterStageTest, ALoadReadsTheNewestFrameAndLeavesItAsItWas) {
    const std::string warm = file("warm.cube", cube(0.2f));
    const media::PixelBufferRef newest[] = {numbered(6, 3), media::PixelBuffer::create(6, 4, media::PixelFormat::NV12),
                                            nullptr};
    for (std::size_t i = 0; i < std::size(newest); ++i) {
        SCOPED_TRACE(i);
        results->newest = newest[i];
        const auto before = i == 0 ? copyOf(newest[i]) : nullptr;
        const int asked = results->newestAsked;
        start(warm);
        EXPECT_GT(results->newestAsked, asked);
        if (before) {
            EXPECT_TRUE(samePixels(newest[i], before));
        }
        auto frame = copyOf(numbered(6, 3));
        const auto want = expected(frame, warm);
        stage->adjustWithChannel(camera, frame);
        ASSERT_TRUE(results->waitFor(i + 1));
        EXPECT_TRUE(samePixels(frame, want));
        stage->removeAdjust();
    }
}

// Behind a busy worker, a frame offered while one waits takes its place:
// the worker takes the newest, and the frames it had no time for give no
// result.
TEST_F(FilterStageTest, AFrameOfferedWhileOneWaitsTakesItsPlace) {
    start(file("warm.cube", cube(0.2f)));
    results->holdFirst = true;
    std::vector<media::PixelBufferRef> frames;
    for (int i = 0; i < 7; ++i) frames.push_back(numbered(4, 2));
    stage->adjustWithChannel(camera, frames[0]);
    ASSERT_TRUE(results->waitFor(1));  // the worker is busy handing on frame 0
    for (int i = 1; i <= 6; ++i) {
        stage->adjustWithChannel(camera, frames[i]);
        EXPECT_EQ(stage->sequnceTask()->bufferBlock().count(), 1u) << i;
    }
    results->release.open();
    ASSERT_TRUE(results->waitFor(2));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(results->buffers(), (std::vector<media::PixelBufferRef>{frames[0], frames[6]}));
}

TEST_F(FilterStageTest, FramesQueuedBeforeARemovalNeverComeOutAfterTheStageReturns) {
    const std::string warm = file("warm.cube", cube(0.2f));
    start(warm);
    results->holdFirst = true;
    std::vector<media::PixelBufferRef> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(numbered(4, 2));
    stage->adjustWithChannel(camera, frames[0]);
    ASSERT_TRUE(results->waitFor(1));
    for (int i = 1; i <= 4; ++i) stage->adjustWithChannel(camera, frames[i]);
    stage->removeAdjust();
    EXPECT_FALSE(stage->hasTable());
    stage->prepareAdjust();  // added again while the old worker still holds frame 0
    ASSERT_TRUE(tableReady());
    results->release.open();
    stage->adjustWithChannel(camera, frames[5]);
    ASSERT_TRUE(results->waitFor(2));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(results->buffers(), (std::vector<media::PixelBufferRef>{frames[0], frames[5]}));
    EXPECT_TRUE(samePixels(frames[5], expected(numbered(4, 2), warm)));
    EXPECT_TRUE(samePixels(frames[2], numbered(4, 2)));  // never recoloured
}

// Inside the chain: the filter hands its result on from its own worker.
TEST(FilterInTheChain, ResultReachesTheNextStageAndTheOutput) {
    TempHome home;
    home.write("warm.cube", cube(0.2f));
    VideoDataExchangeCenter center;
    auto service = AdjustService::create(center);
    auto outputs = std::make_shared<Outputs>();
    service->setAdjustOutputDelegate(outputs);
    auto camera = channel(9, "CAM");
    service->switchScene("scene", camera);
    AdjustFactory factory;
    EXPECT_EQ(factory.effectAdjust->sequenceID(), 3);
    EXPECT_EQ(factory.chromaKeyAdjust->sequenceID(), 8);
    factory.effectAdjust->adjustMetadata()->setAdjustLabel(home.path() + "/warm.cube");
    Trace trace;
    service->addAdjust(factory.effectAdjust);
    for (int i = 0; i < 5000 && !factory.effectAdjust->tableReady(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(factory.effectAdjust->hasTable());
    service->addAdjust(std::make_shared<SyncStage>(6, &trace));
    auto frame = numbered(8, 4);
    ASSERT_TRUE(service->offerFrame(camera, frame));
    ASSERT_TRUE(outputs->waitFor(1));
    EXPECT_EQ(trace.ids(), (std::vector<int>{6}));
    EXPECT_NE(outputs->frames[0].second, frame);  // the chain's copy was recoloured
    EXPECT_TRUE(samePixels(frame, numbered(8, 4)));
    service->removeAllAdjusts();
}

media::PixelBufferRef solid(uint8_t b, uint8_t g, uint8_t r) {
    auto buffer = media::PixelBuffer::create(3, 2, media::PixelFormat::BGRA);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x;
            p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
        }
    return buffer;
}

TEST(ChromaKeyStage, KeysGreenIntoANewBufferAndPassesOtherLabelsOn) {
    auto stage = std::make_shared<ChromaKeyAdjust>(8);
    auto results = std::make_shared<Results>();
    stage->setDelegate(results);
    EXPECT_EQ(stage->adjustMetadata()->adjustCategory(), AdjustCategory::none);
    auto camera = channel(9, "CAM");
    auto green = solid(0, 255, 0), red = solid(0, 0, 255);
    stage->adjustWithChannel(camera, green);
    stage->adjustWithChannel(camera, red);
    ASSERT_TRUE(results->waitFor(2));
    const auto out = results->buffers();
    EXPECT_NE(out[0], green);
    EXPECT_EQ(pixelAt(out[0], 2, 1), 0u);
    EXPECT_EQ(pixelAt(green, 2, 1), 0xff00ff00u);  // input untouched
    EXPECT_EQ(pixelAt(out[1], 2, 1), 0xffff0000u);

    stage->adjustMetadata()->setAdjustLabel(int64_t{1});
    stage->adjustWithChannel(camera, green);
    ASSERT_TRUE(results->waitFor(3));
    EXPECT_EQ(results->buffers()[2], green);
}

}  // namespace
}  // namespace velorin
