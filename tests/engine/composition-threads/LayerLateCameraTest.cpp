// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/composition/Layer.h"
#include "platform/media/Time.h"
#include "support/MediaProbe.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kMilli = 1'000'000;
constexpr int64_t kPeriod = Layer::kPeriodNanos;

// Each composed frame: when its content was captured and when it came.
struct Composed : MergeDelegate {
    struct Frame {
        int64_t captured, at;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Frame> frames;
    void mergeOutputWithBuffer(const media::PixelBufferRef& buffer) override {
        const int64_t at = media::host::nowNanos();
        {
            std::lock_guard lock(mutex);
            if (buffer) frames.push_back({buffer->captureTime(), at});
        }
        changed.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return frames.size() >= count; });
    }
};

// The tick a frame that came at `at` belongs to: ticks fall on the host
// clock's grid of their period, and a tick here takes far less than one.
int64_t dueOf(int64_t at) { return at / kPeriod * kPeriod; }

void sleepUntilHost(int64_t host) {
    const int64_t ahead = host - media::host::nowNanos();
    if (ahead > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ahead));
}

// A layer composing one camera element, whose pictures come from a small
// pool as a decoder's do.
class LayerLateCamera : public ::testing::Test {
protected:
    LayerLateCamera() {
        layer->setDelegate(composed);
        camera->setType(ElementType::camera);
        camera->setZDeep(1);
        for (auto& picture : pictures) picture = test::solid(32, 18, 0, 200, 0);
    }
    // The camera's picture `index`, captured at `captured`, reaches the layer.
    void put(int index, int64_t captured) {
        const auto& picture = pictures[std::size_t(index) % pictures.size()];
        picture->setCaptureTime(captured);
        camera->setBuffer(picture);
        layer->putElement(camera);
    }

    std::shared_ptr<Layer> layer = Layer::create();
    std::shared_ptr<Composed> composed = std::make_shared<Composed>();
    SceneElementRef camera = std::make_shared<SceneElement>();
    std::array<media::PixelBufferRef, 4> pictures;
};

// A camera sending 30 pictures a second, one of every six arriving a
// moment after the tick it was meant for, the one before already shown:
// that tick waits for it instead of showing the one before again; once the
// camera stops, no tick waits.
TEST_F(LayerLateCamera, ATickWaitsForAPictureALittleLateAndNotForAStoppedCamera) {

    // Five ticks a cycle, six pictures: the third is captured at 71.7 ms,
    // after the second tick's picture (38.3 ms), and comes 2 ms after the
    // tick at 80 ms; the others come as captured.
    constexpr int kCycles = 12;
    constexpr int64_t kCycle = 5 * kPeriod, kInterval = kCycle / 6, kLate = 2 * kMilli;
    static_assert(kLate < Layer::kLateCameraGrace);
    const int64_t first = dueOf(media::host::nowNanos()) + 2 * kPeriod;
    std::vector<int64_t> captured, late, lateInTime;
    int64_t lastArrival = 0;
    layer->start();
    std::thread writer([&] {
        for (int i = 0; i < 6 * kCycles; ++i) {
            const int64_t at = first + 5 * kMilli + i * kInterval;
            const int64_t cycle = first + i / 6 * kCycle;
            const int64_t arrival = i % 6 == 2 ? cycle + 2 * kPeriod + kLate : at;
            captured.push_back(at);
            if (i % 6 == 2) late.push_back(at);
            lastArrival = arrival;
            sleepUntilHost(arrival);
            // A busy machine wakes the writer late now and then: a picture
            // that came after the tick's grace is none the tick could wait for.
            if (i % 6 == 2 && i >= 6 && media::host::nowNanos() < cycle + 2 * kPeriod + Layer::kLateCameraGrace)
                lateInTime.push_back(at);
            put(i, at);
        }
    });
    writer.join();
    // Frames go on with the last picture shown again while the camera is stopped.
    std::size_t total = 0;
    {
        std::lock_guard lock(composed->mutex);
        total = composed->frames.size();
    }
    ASSERT_TRUE(composed->waitFor(total + 12));
    layer->stop();

    std::lock_guard lock(composed->mutex);
    // From the second cycle on (the pace is known), while pictures come.
    int ticks = 0, repeats = 0, lateShown = 0;
    std::vector<double> stoppedDelays, onTimeDelays;
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    for (const auto& frame : composed->frames) {
        const int64_t due = dueOf(frame.at);
        if (due >= first + kCycle && due <= lastArrival) {
            ++ticks;
            // What a tick takes on this machine when its picture was there.
            if (!std::binary_search(late.begin(), late.end(), frame.captured))
                onTimeDelays.push_back(double(frame.at - due) / double(kMilli));
            if (!std::binary_search(captured.begin(), captured.end(), frame.captured)) ++repeats;
            // Shown by the tick it came after.
            if (std::binary_search(lateInTime.begin(), lateInTime.end(), frame.captured) &&
                frame.at - due < Layer::kLateCameraGrace)
                ++lateShown;
        }
        // Two periods after the last picture the camera has stopped.
        if (due > lastArrival + 2 * kPeriod) stoppedDelays.push_back(double(frame.at - due) / double(kMilli));
    }
    ASSERT_GE(ticks, 5 * (kCycles - 2));
    // A busy machine may run a tick or the writer late now and then.
    EXPECT_LE(repeats, kCycles / 4) << repeats << " of " << ticks << " ticks showed the picture before again";
    EXPECT_GE(lateShown, int(lateInTime.size()) * 3 / 4)
        << lateShown << " of " << lateInTime.size() << " late pictures that came within the grace shown by their tick";
    // A tick of a stopped camera that waited for it would be the grace later
    // than a tick whose picture was there; one that does not wait is as late
    // as that one, whatever the machine (a sanitizer's, a busy one) adds.
    ASSERT_GE(stoppedDelays.size(), 6u);
    ASSERT_FALSE(onTimeDelays.empty());
    EXPECT_LT(median(stoppedDelays), median(onTimeDelays) + double(Layer::kLateCameraGrace) / double(kMilli) / 2)
        << "ticks of a stopped camera waited";
}

// Pictures put at the ticks' own instants hold them back no longer than the
// grace: the frames keep the clock's rate.
TEST_F(LayerLateCamera, TicksWaitNoLongerThanTheGrace) {
    // Thirty a second, with every sixth missing: the pace says one is due
    // at every tick, and some ticks find none.
    const int64_t first = dueOf(media::host::nowNanos()) + 2 * kPeriod;
    constexpr int64_t kInterval = 33'333'333;
    layer->start();
    std::thread writer([&] {
        for (int i = 0; i < 90; ++i) {
            if (i % 6 == 5) continue;
            const int64_t at = first + i * kInterval;
            sleepUntilHost(at);
            put(i, at);
        }
    });
    writer.join();
    layer->stop();
    std::lock_guard lock(composed->mutex);
    std::vector<double> delays;
    for (const auto& frame : composed->frames)
        if (frame.at > first) delays.push_back(double(frame.at - dueOf(frame.at)) / double(kMilli));
    ASSERT_GE(delays.size(), 60u);
    std::sort(delays.begin(), delays.end());
    // No more than the grace and a little for the merge, but for a tick the
    // machine ran late.
    const double grace = double(Layer::kLateCameraGrace) / double(kMilli);
    EXPECT_LT(delays[delays.size() * 9 / 10], grace + 3) << "the tenth slowest: " << delays[delays.size() * 9 / 10];
}

}  // namespace
}  // namespace velorin
