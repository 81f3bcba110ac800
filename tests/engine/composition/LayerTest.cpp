// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/Layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
    layer->putElement(element(ElementType::camera, 1, camera));
    EXPECT_EQ(tick()->captureTime(), now - 20'000'000);  // the camera's leads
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

// The times of the frames of ticks due at given moments, each tick finding a
// new picture of the leading source (its capture time) or the one it found
// before (kAgain), in milliseconds from one zero. A frame that shows nothing
// new takes no time of its own; one whose leading picture is shown again
// over other new pictures does while that source is slower than the tick;
// nothing ever pushes the times of the frames after it.
struct TimedTicks {
    const char* what;
    struct Tick {
        int64_t due, picture, frame;
    };
    std::vector<Tick> ticks;
    enum Under { alone, stillBackground, movingBackground } under = alone;  // the camera's pictures over a background
};
constexpr int64_t kAgain = -1'000'000, kNoPicture = -2'000'000;

void PrintTo(const TimedTicks& t, std::ostream* out) { *out << t.what; }

class LayerTimes : public LayerTick, public testing::WithParamInterface<TimedTicks> {};

TEST_P(LayerTimes, OfTheirContent) {
    const int64_t zero = media::host::nowNanos() - 10'000'000'000;
    const auto at = [zero](int64_t ms) { return zero + ms * 1'000'000; };
    const auto under = GetParam().under;
    auto lead = element(under == TimedTicks::alone ? ElementType::background : ElementType::camera, 1, nullptr);
    auto background = element(ElementType::background, 0, nullptr);
    const auto showBackground = [&](int64_t ms) {
        auto picture = solid(64, 36, 0, 0, 255);
        picture->setCaptureTime(at(ms));
        background->setBuffer(picture);
        layer->putElement(background);
    };
    if (under == TimedTicks::stillBackground) showBackground(50);
    for (const auto& t : GetParam().ticks) {
        SCOPED_TRACE("the tick due at " + std::to_string(t.due) + " ms");
        if (t.picture != kAgain && t.picture != kNoPicture) {
            auto picture = solid(64, 36, 0, 255, 0);
            picture->setCaptureTime(t.picture == 0 ? 0 : at(t.picture));
            lead->setBuffer(picture);
            layer->putElement(lead);
        }
        if (under == TimedTicks::movingBackground) showBackground(t.due - 10);
        layer->composeAt(at(t.due));
        std::lock_guard lock(frames->mutex);
        ASSERT_NE(frames->last, nullptr);
        EXPECT_EQ((frames->last->captureTime() - zero) / 1'000'000, t.frame);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layer, LayerTimes,
    testing::Values(
        // Late by half a period, and made up by the next at once: the picture
        // that came between was never composed, and the one composed takes
        // no second time that its successor's frame would then need.
        TimedTicks{"a late tick made up",
                   {{40, 15, 15}, {80, 55, 55}, {120, 135, 135}, {160, kAgain, 135}, {200, 175, 175}, {240, 215, 215}}},
        TimedTicks{"a picture late for its tick",
                   {{40, 15, 15}, {80, kAgain, 15}, {120, 55, 55}, {160, 135, 135}, {200, 175, 175}}},
        TimedTicks{"a source at 10 a second",
                   {{40, 1, 1}, {80, kAgain, 1}, {120, 101, 101}, {160, kAgain, 101}, {200, kAgain, 101}, {240, 201, 201}}},
        TimedTicks{"a camera at 10 a second over a moving background",
                   {{40, 1, 1}, {80, kAgain, 1}, {120, 101, 101}, {160, kAgain, 141}, {200, kAgain, 181}, {240, 201, 201}},
                   TimedTicks::movingBackground},
        TimedTicks{"a camera at 15 a second over a moving background",
                   {{40, 1, 1}, {80, 68, 68}, {120, kAgain, 108}, {160, 134, 134}, {200, kAgain, 174}, {240, 201, 201}},
                   TimedTicks::movingBackground},
        TimedTicks{"a camera picture late for its tick over a moving background",
                   {{40, 15, 15}, {80, 55, 55}, {120, kAgain, 55}, {160, 95, 95}, {200, 135, 135}},
                   TimedTicks::movingBackground},
        // Its pictures come a longer road than the background's.
        TimedTicks{"the camera comes over a newer background",
                   {{40, kNoPicture, 50}, {80, 20, 50}, {120, 60, 60}, {160, 100, 100}}, TimedTicks::stillBackground},
        TimedTicks{"a still picture",
                   {{40, 0, 40}, {80, kAgain, 80}, {120, kAgain, 120}}}),
    [](const auto& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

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
