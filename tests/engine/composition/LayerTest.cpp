// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/Layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/composition/LayerClock.h"
#include "platform/media/Time.h"
#include "support/MediaProbe.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

using test::solid;

uint32_t pixel(const media::PixelBufferRef& buffer, int x, int y) {
    const uint8_t* p = buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Frames : MergeDelegate {
    std::atomic<int> count{0};
    std::mutex mutex;
    media::PixelBufferRef last;
    void mergeOutputWithBuffer(const media::PixelBufferRef& buffer) override {
        std::lock_guard lock(mutex);
        last = buffer;
        ++count;
    }
};

struct Ticks : ClockDelegate {
    std::atomic<int> count{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    void onTick() override {
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++count;
        std::this_thread::sleep_for(1ms);
        inside.fetch_sub(1);
    }
};

// Waits (bounded) until `done` holds.
template <typename F>
bool waitFor(F done, std::chrono::milliseconds limit = 2s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(Layer, StartsAndStopsAreCounted) {
    auto layer = Layer::create();
    layer->start();
    layer->start();
    layer->stop();
    EXPECT_TRUE(layer->isRunning());
    EXPECT_EQ(layer->referenceCount(), 1);
    layer->stop();
    EXPECT_FALSE(layer->isRunning());
    layer->stop();
    EXPECT_EQ(layer->referenceCount(), 0);
    EXPECT_FALSE(layer->isRunning());
}

TEST(LayerClock, TicksAbout25TimesASecondAndARestartNeverDoubles) {
    auto ticks = std::make_shared<Ticks>();
    LayerClock clock;
    clock.setDelegate(ticks);
    // Fifty ticks come, never sooner than 25 a second allows (a busy
    // machine only makes them later).
    const auto started = std::chrono::steady_clock::now();
    clock.start(25);
    ASSERT_TRUE(waitFor([&] { return ticks->count >= 50; }, 30s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 49 * 40ms);
    // Stop and start within one period: one loop, still 25 a second at most.
    clock.stop();
    const int first = ticks->count;
    const auto restarted = std::chrono::steady_clock::now();
    clock.start(25);
    ASSERT_TRUE(waitFor([&] { return ticks->count >= first + 25; }, 30s));
    // The tick awaited at the stop may come among them.
    EXPECT_GE(std::chrono::steady_clock::now() - restarted, 23 * 40ms) << "two loops tick";
    clock.stop();
    EXPECT_FALSE(ticks->overlapped);
    std::this_thread::sleep_for(100ms);
    const int after = ticks->count;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ticks->count, after);  // no tick after a stop
}

TEST(LayerClock, AStopBetweenTicksLetsTheAwaitedTickComeAndNoMore) {
    struct Marks : ClockDelegate {
        std::atomic<int> begun{0}, finished{0};
        void onTick() override {
            ++begun;
            ++finished;
        }
    };
    auto marks = std::make_shared<Marks>();
    LayerClock clock;
    clock.setDelegate(marks);
    clock.start(25);
    ASSERT_TRUE(waitFor([&] { return marks->finished >= 3; }));
    std::this_thread::sleep_for(5ms);  // well inside the 40 ms wait for the next tick
    clock.stop();
    EXPECT_FALSE(clock.running());
    const int atStop = marks->begun;
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(marks->begun, atStop + 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(marks->begun, atStop + 1);
}

TEST(LayerClock, AStopDuringATickEndsAfterItAndASlowTickIsMadeUp) {
    // The first tick takes 200 ms (five periods): the late ticks follow back
    // to back, so a second still holds about 25. The stop comes from inside
    // a tick: none follows it.
    struct Slow : ClockDelegate {
        std::atomic<int> count{0};
        LayerClock* clock = nullptr;
        std::atomic<int> stopAt{0};
        void onTick() override {
            if (++count == 1) std::this_thread::sleep_for(200ms);
            if (count == stopAt) clock->stop();
        }
    };
    auto slow = std::make_shared<Slow>();
    LayerClock clock;
    slow->clock = &clock;
    clock.setDelegate(slow);
    clock.start(25);
    std::this_thread::sleep_for(1s);
    EXPECT_GE(slow->count, 22);
    EXPECT_LE(slow->count, 28);
    slow->stopAt = slow->count + 2;
    ASSERT_TRUE(waitFor([&] { return !clock.running(); }));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(slow->count, slow->stopAt.load());
}

TEST(Layer, AClockRunsComposedFramesToTheDelegate) {
    auto layer = Layer::create();
    auto frames = std::make_shared<Frames>();
    layer->setDelegate(frames);
    auto background = std::make_shared<SceneElement>();
    background->setType(ElementType::background);
    background->setZDeep(0);
    background->setBuffer(solid(64, 36, 1, 2, 3));
    layer->putElement(background);
    layer->start();
    EXPECT_TRUE(waitFor([&] { return frames->count >= 5; }, 30s));
    layer->stop();
    std::lock_guard lock(frames->mutex);
    ASSERT_NE(frames->last, nullptr);
    EXPECT_EQ(frames->last->width(), 64);
    EXPECT_EQ(pixel(frames->last, 10, 10), 0xFF030201u);
}

class LayerTick : public testing::Test {
protected:
    void SetUp() override { layer->setDelegate(frames); }
    SceneElementRef element(ElementType type, int depth, media::PixelBufferRef buffer) {
        auto e = std::make_shared<SceneElement>();
        e->setType(type);
        e->setZDeep(depth);
        e->setBuffer(std::move(buffer));
        return e;
    }
    media::PixelBufferRef tick() {
        layer->onTick();
        std::lock_guard lock(frames->mutex);
        return frames->last;
    }
    std::shared_ptr<Layer> layer = Layer::create();
    std::shared_ptr<Frames> frames = std::make_shared<Frames>();
};

TEST_F(LayerTick, NoElementsGiveNothing) {
    EXPECT_EQ(tick(), nullptr);
    EXPECT_EQ(frames->count, 1);
}

TEST_F(LayerTick, ASwappedBufferShowsInTheNextFrameAndARemovedElementGoes) {
    auto background = element(ElementType::background, 0, solid(64, 36, 0, 0, 255));
    auto brand = element(ElementType::brand, 3, solid(64, 36, 0, 255, 0));
    brand->setRoi(Rect{0, 0, 640, 360});  // the left half in normalized space
    layer->putElement(background);
    layer->putElement(brand);
    auto frame = tick();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(pixel(frame, 5, 5), 0xFF00FF00u);
    EXPECT_EQ(pixel(frame, 50, 30), 0xFFFF0000u);
    background->setBuffer(solid(64, 36, 255, 0, 0));
    EXPECT_EQ(pixel(tick(), 50, 30), 0xFF0000FFu);
    layer->removeElement(brand->id());
    EXPECT_EQ(pixel(tick(), 5, 5), 0xFF0000FFu);
}

TEST_F(LayerTick, DepthOrdersDrawingAndEqualDepthsKeepStoringOrder) {
    auto front = element(ElementType::brand, 5, solid(32, 18, 0, 0, 200));
    auto back = element(ElementType::background, 0, solid(32, 18, 0, 200, 0));
    layer->putElement(front);  // stored first, drawn last: it is deeper in front
    layer->putElement(back);
    EXPECT_EQ(pixel(tick(), 1, 1), 0xFFC80000u);

    auto a = element(ElementType::brand, 5, solid(32, 18, 7, 0, 0));
    layer->putElement(a);  // same depth as `front`, stored later: on top
    EXPECT_EQ(pixel(tick(), 1, 1), 0xFF000007u);
    layer->putElement(front);  // storing again keeps its place
    EXPECT_EQ(pixel(tick(), 1, 1), 0xFF000007u);
}

TEST_F(LayerTick, AFrameCarriesWhenItsContentWasCaptured) {
    const int64_t now = media::host::nowNanos();
    auto background = solid(64, 36, 0, 0, 255);
    background->setCaptureTime(now - 30'000'000);
    layer->putElement(element(ElementType::background, 0, background));
    EXPECT_EQ(tick()->captureTime(), now - 30'000'000);  // no camera: the background's
    auto camera = solid(32, 18, 0, 255, 0);
    camera->setCaptureTime(now - 20'000'000);
    auto cameraElement = element(ElementType::camera, 1, camera);
    layer->putElement(cameraElement);
    EXPECT_EQ(tick()->captureTime(), now - 20'000'000);  // the camera's leads
    // The same camera picture again: a frame of its own, later than the last.
    std::this_thread::sleep_for(5ms);
    const int64_t again = tick()->captureTime();
    EXPECT_GE(again, now - 20'000'000 + 4'000'000);
    auto next = solid(32, 18, 0, 255, 0);
    next->setCaptureTime(now + 1'000'000);
    cameraElement->setBuffer(next);
    const int64_t atNext = tick()->captureTime();
    if (now + 1'000'000 > again) {
        EXPECT_EQ(atNext, now + 1'000'000);
    } else {
        // The repeated picture's frame came after the new picture's time (a
        // stall between the ticks): the frames still go forward.
        EXPECT_GT(atNext, again);
    }
}

// The size of the frame follows the elements as they are stored and
// removed, with no clock running, and is what the next tick composes: the
// camera's picture, a turned one in a frame of the preview's shape, else the
// widest background (held to 1920 x 1080), and with nothing left the size
// before. The listener hears each change once.
TEST_F(LayerTick, TheFramesSizeFollowsTheElementsAndIsWhatTheTickComposes) {
    std::vector<std::pair<int, int>> heard;
    layer->setFrameSizeListener([&](int w, int h) { heard.emplace_back(w, h); });
    auto background = element(ElementType::background, 0, solid(2560, 1440, 0, 0, 255));
    auto camera = element(ElementType::camera, 1, solid(1280, 960, 0, 255, 0));
    auto brand = element(ElementType::brand, 3, solid(64, 64, 255, 0, 0));
    brand->setRoi(Rect{16, 16, 64, 64});
    struct Step {
        const char* what;
        std::function<void()> change;
        std::pair<int, int> size;
    };
    const Step steps[] = {
        {"a large background", [&] { layer->putElement(background); }, {1920, 1080}},
        {"a 4:3 camera", [&] { layer->putElement(camera); }, {1280, 960}},
        {"the brand", [&] { layer->putElement(brand); }, {1280, 960}},
        {"the camera turned",
         [&] {
             camera->setBuffer(solid(480, 640, 0, 255, 0));
             layer->putElement(camera);
         },
         {640, 360}},
        {"the camera gone", [&] { layer->removeElement(camera->id()); }, {1920, 1080}},
        {"a 4:3 background",
         [&] {
             background->setBuffer(solid(1024, 768, 0, 0, 255));
             layer->putElement(background);
         },
         {1024, 768}},
        {"the background gone", [&] { layer->removeElement(background->id()); }, {1024, 768}},
    };
    std::vector<std::pair<int, int>> changes;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(layer->frameSize(), step.size);
        if (changes.empty() || changes.back() != step.size) changes.push_back(step.size);
        const auto frame = tick();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(std::pair(frame->width(), frame->height()), step.size);
    }
    EXPECT_EQ(heard, changes);
}

TEST(LayerClock, TicksFallOnTheHostClocksGridOfTheirPeriod) {
    struct Dues : ClockDelegate {
        LayerClock* clock = nullptr;
        std::mutex mutex;
        std::vector<int64_t> dues;
        void onTick() override {
            std::lock_guard lock(mutex);
            dues.push_back(clock->tickDue());
        }
    };
    LayerClock clock;
    auto dues = std::make_shared<Dues>();
    dues->clock = &clock;
    clock.setDelegate(dues);
    clock.start(25);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(dues->mutex);
        return dues->dues.size() >= 3;
    }));
    clock.stop();
    std::lock_guard lock(dues->mutex);
    for (const int64_t due : dues->dues) EXPECT_EQ(due % 40'000'000, 0) << due;
    EXPECT_EQ(clock.tickDue(), 0);  // outside a tick
}

TEST(Layer, RegionsMapBetweenPreviewAndNormalizedSpace) {
    auto layer = Layer::create();
    EXPECT_EQ(layer->visioToNormalize({0, 0, 788, 458}), (Rect{0, 0, 1280, 720}));
    const Rect clipped = layer->visioToNormalize({700, 0, 200, 100});
    EXPECT_DOUBLE_EQ(clipped.maxX(), 1280.0);
    const Rect back = layer->normalizeToVisio({0, 0, 1280, 720});
    EXPECT_DOUBLE_EQ(back.width, 788.0);
    EXPECT_DOUBLE_EQ(back.height, 458.0);
}

}  // namespace
}  // namespace velorin
