// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/CaptureSession.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/avfoundation/V4L2Reader.h"
#include "support/CameraFrames.h"
#include "support/FakeV4L2Device.h"

namespace velorin::avfoundation {
namespace {

// Runs a CaptureSession over the real V4L2Reader with a scripted device underneath, so frames take
// the whole path from the driver calls to the delegate. The session converts each recorded frame
// and hands it to the Collector on a thread of its own. The Collector stores samples, connections
// and that thread's name under a mutex, and waitFor lets the test thread sleep until a total has
// arrived. The device state is shared between test and reader, which lets a test add frames or
// inspect streaming between runs. A session needs an input before it can start.
struct Collector : CaptureOutputDelegate {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<media::SampleBufferRef> samples;
    std::vector<CaptureConnection> connections;
    std::string threadName;

    void captureOutput(const media::SampleBufferRef& sample, const CaptureConnection& connection) override {
        // Linux limits a thread name to 16 bytes with its terminator, so 15 characters of the
        // queue label remain.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(mutex);
        threadName = name;
        samples.push_back(sample);
        connections.push_back(connection);
        changed.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(3), [&] { return samples.size() >= count; });
    }
};

// A camera node scripted with `frames` YUYV frames of 640x480.
VideoSourceFactory fakeCamera(std::shared_ptr<test::FakeV4L2State> state) {
    // The state is captured by shared pointer, so each reader made here works on the same state
    // the test holds.
    return [state](const CaptureDevice& device) -> std::unique_ptr<VideoFrameSource> {
        // A null source is how the factory refuses a device; setInput then returns false.
        if (device.location != "/dev/fake") return nullptr;
        return std::make_unique<V4L2Reader>(std::make_unique<test::FakeV4L2Io>(state));
    };
}

CaptureDevice fakeDevice() {
    CaptureDevice device;
    device.uniqueID = "fake-camera";
    device.location = "/dev/fake";
    return device;
}

TEST(CaptureSession, DeliversBgraAtTheOutputSizeWithHostTimes) {
    auto state = std::make_shared<test::FakeV4L2State>();
    // The only size the device offers, which is why 1920x1080 is refused below.
    state->sizes = {{640, 480}};
    for (int i = 0; i < 5; ++i) state->recording.push_back({test::yuyvFrame(640, 480, test::bt601Colours()[3])});
    CaptureSession session(fakeCamera(state));
    auto collector = std::make_shared<Collector>();
    ASSERT_TRUE(session.setInput(fakeDevice()));
    EXPECT_FALSE(session.canDeliverSize(1920, 1080));
    session.setOutputSize(320, 180);
    session.setSampleBufferDelegate(collector, "com.capture.queue.video");
    // Taken before the start, so it is a lower bound for the first sample's time.
    const auto before = media::host::now();
    ASSERT_TRUE(session.startRunning());
    ASSERT_TRUE(collector->waitFor(5));
    session.stopRunning();
    EXPECT_FALSE(session.isRunning());

    // Locked only after stopRunning: a delivery still under way needs this mutex in captureOutput,
    // and a stop that waited for it could then never finish.
    std::lock_guard lock(collector->mutex);
    EXPECT_EQ(collector->threadName, "com.capture.que");  // the queue's label, as far as a thread name goes
    media::Time last = before;
    for (std::size_t i = 0; i < collector->samples.size(); ++i) {
        const auto& sample = collector->samples[i];
        ASSERT_TRUE(sample->imageBuffer());
        EXPECT_EQ(sample->imageBuffer()->format(), media::PixelFormat::BGRA);
        EXPECT_EQ(sample->imageBuffer()->width(), 320);
        EXPECT_EQ(sample->imageBuffer()->height(), 180);
        // Times may repeat but not go back. The first is held against the moment before the start,
        // the last against the clock after the stop.
        EXPECT_TRUE(last <= sample->presentationTimeStamp());
        last = sample->presentationTimeStamp();
        EXPECT_EQ(collector->connections[i], session.connection());
        const uint8_t* p = sample->imageBuffer()->baseAddress();
        // In BGRA order index 2 is red and index 1 is green, read at the top left pixel.
        EXPECT_NEAR(p[2], 255, 4);
        EXPECT_NEAR(p[1], 0, 4);
    }
    EXPECT_TRUE(last <= media::host::now());
}

TEST(CaptureSession, WithoutAUsableInputNothingStarts) {
    auto state = std::make_shared<test::FakeV4L2State>();
    CaptureSession session(fakeCamera(state));
    EXPECT_FALSE(session.startRunning());
    CaptureDevice missing = fakeDevice();
    missing.location = "/dev/none";
    EXPECT_FALSE(session.setInput(missing));
    // The refused device leaves the session without an input.
    EXPECT_FALSE(session.hasInput());

    // The error does not stop setInput, which still succeeds; it shows in startRunning, and the
    // session must then not count as running.
    state->setFormatError = EBUSY;
    ASSERT_TRUE(session.setInput(fakeDevice()));
    EXPECT_FALSE(session.startRunning());
    EXPECT_FALSE(session.isRunning());
    session.stopRunning();  // harmless when idle
}

TEST(CaptureSession, ARestartedSessionStreamsAgain) {
    auto state = std::make_shared<test::FakeV4L2State>();
    state->sizes = {{640, 480}};
    CaptureSession session(fakeCamera(state));
    auto collector = std::make_shared<Collector>();
    session.setSampleBufferDelegate(collector, "cam");
    ASSERT_TRUE(session.setInput(fakeDevice()));
    for (int round = 1; round <= 2; ++round) {
        state->recording.push_back({test::yuyvFrame(640, 480, test::bt601Colours()[0])});
        ASSERT_TRUE(session.startRunning());
        // The collector keeps its samples between rounds, so the second round waits for a total of
        // two: one from before and one new.
        ASSERT_TRUE(collector->waitFor(std::size_t(round)));
        session.stopRunning();
        // Read from the device state, this shows that the stop reached the device and did not just
        // change the session's own flag.
        EXPECT_FALSE(state->streaming);
    }
}

}  // namespace
}  // namespace velorin::avfoundation
