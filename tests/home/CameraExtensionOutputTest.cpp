// SPDX-License-Identifier: GPL-3.0-or-later
// The camera-extension output end to end: the composition's frames reach a
// reader of "Velorin IO" through the real extension program.

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ExtensionFixture.h"
#include "platform/imaging/Buffer.h"
#include "platform/imaging/Copy.h"
#include "platform/imaging/Geometry.h"

namespace velorin::test {
namespace {

// A copy of the first frame handed to it.
struct KeptFrame {
    std::mutex mutex;
    media::PixelBufferRef first;
    void keep(const media::PixelBufferRef& frame) {
        std::lock_guard guard(mutex);
        if (first) return;
        auto copy = media::PixelBuffer::create(frame->width(), frame->height(), media::PixelFormat::BGRA);
        media::PixelBufferLock lock(frame, media::PixelBuffer::readOnly);
        if (imaging::copyPixels(imaging::Buffer::of(*frame), imaging::Buffer::of(*copy)) == imaging::Error::none)
            first = copy;
    }
    media::PixelBufferRef get() {
        std::lock_guard guard(mutex);
        return first;
    }
};

bool samePixels(const media::PixelBufferRef& a, const media::PixelBufferRef& b) {
    if (a->width() != b->width() || a->height() != b->height() || a->format() != b->format()) return false;
    for (int y = 0; y < a->height(); ++y)
        if (std::memcmp(a->baseAddress() + y * a->bytesPerRow(), b->baseAddress() + y * b->bytesPerRow(),
                        std::size_t(a->width()) * 4) != 0)
            return false;
    return true;
}

TEST_F(ExtensionOutputTest, SwitchingOnConnectsTheSinkAndFeedsTheStretchedComposition) {
    ASSERT_TRUE(activateAndList());
    EXPECT_TRUE(manager->isActivated(CameraExtensionLink::kExtensionIdentifier));
    ASSERT_TRUE(reader.open());
    auto kept = std::make_shared<KeptFrame>();
    auto recorder = std::make_shared<FrameStep>([kept](const media::PixelBufferRef& f) { kept->keep(f); });
    road->addOutput(FrameRoad::Place::recorder, recorder);
    log::Capture capture;
    output->setPushStreamToCameraExtension(true);
    EXPECT_EQ(messages(capture), (std::vector<std::string>{"showMessage found sink stream",
                                                            "showMessage initSink started",
                                                            "showMessage found source stream"}));
    EXPECT_EQ(events, (std::vector<std::array<uint64_t, 3>>{{14, 2, 23}}));
    EXPECT_EQ(layer->referenceCount(), 1);
    EXPECT_NE(link->cameraExtensionTag().find("\r\nVelorin IO"), std::string::npos);

    // Composed frames replace the placeholders.
    const int64_t switched = media::host::nowNanos();
    ASSERT_TRUE(eventually([&] { return count(reader.since(switched), &SeenFrame::composed) >= 5; }));
    const int64_t from = media::host::nowNanos();
    std::this_thread::sleep_for(1200ms);
    const auto frames = reader.since(from);
    ASSERT_GE(frames.size(), 10u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].width, 1920);
        EXPECT_EQ(frames[i].height, 1080);
        EXPECT_EQ(frames[i].format, media::PixelFormat::BGRA);
        // Stretched, not letterboxed: the quadrant borders sit at the middle.
        EXPECT_TRUE(frames[i].stretched) << "frame " << i;
    }
    // The host-clock stamps show the composition's 25 a second. A late clock
    // catches up in bursts on a loaded machine, so the rate is taken over the
    // whole window, with room for the bursts at its ends.
    const double span = double(frames.back().hostNanos - frames.front().hostNanos) / 1e9;
    ASSERT_GT(span, 0.5);
    const double rate = double(frames.size() - 1) / span;
    EXPECT_GE(rate, 15.0);
    EXPECT_LE(rate, 40.0);
    const double age = double(media::host::nowNanos() - frames.back().hostNanos) / 1e9;
    EXPECT_GT(age, 0.0);
    EXPECT_LT(age, 1.0);

    // Pixel for pixel: the composed frame stretched, nothing lost on the way
    // through the sink, the extension and the source stream.
    recorder.reset();
    const auto composed = kept->get();
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->width(), 1280);
    EXPECT_EQ(composed->height(), 720);
    auto stretched = media::PixelBuffer::create(1920, 1080, media::PixelFormat::BGRA);
    ASSERT_EQ(imaging::scale(imaging::Buffer::of(*composed), imaging::Buffer::of(*stretched)),
              imaging::Error::none);
    {
        std::lock_guard lock(reader.mutex);
        reader.match = [&](const media::PixelBufferRef& b) { return samePixels(b, stretched); };
    }
    const int64_t matching = media::host::nowNanos();
    EXPECT_TRUE(eventually([&] { return reader.since(matching).size() >= 5; }));
    const auto checked = reader.since(matching);
    EXPECT_EQ(count(checked, &SeenFrame::matched), int(checked.size()));
    {
        std::lock_guard lock(reader.mutex);
        reader.match = nullptr;
    }

    output->setPushStreamToCameraExtension(false);
    EXPECT_EQ(layer->referenceCount(), 0);
    // A frame that finds the sink's queue full (the extension, another
    // process, was not given the processor in time) is dropped: how many is
    // the machine's load; the rate and the pixels above are what must hold.
    std::printf("[ measure ] %zu frames dropped at a full sink queue\n", capture.count("error enqueuing"));
}

// A scene with nothing in it, before any picture was composed: from the
// moment the output is on, the camera sends black (not the extension's
// placeholder, not nothing), at the sink's size.
TEST_F(ExtensionOutputTest, AnEmptySceneSendsBlackFromTheMomentTheOutputIsOn) {
    for (const auto& element : layer->snapshotElements()) layer->removeElement(element.id());
    ASSERT_TRUE(activateAndList());
    ASSERT_TRUE(reader.open());
    const auto black = [](const media::PixelBufferRef& b) {
        for (int y = 0; y < b->height(); y += 4)
            for (int x = 0; x < b->width(); x += 4) {
                const Bgr p = pixelAt(b, x, y);
                if (p.b > 8 || p.g > 8 || p.r > 8) return false;
            }
        return true;
    };
    {
        std::lock_guard lock(reader.mutex);
        reader.match = black;
    }
    const int64_t switched = media::host::nowNanos();
    output->setPushStreamToCameraExtension(true);
    ASSERT_TRUE(eventually([&] { return count(reader.since(switched), &SeenFrame::matched) >= 5; }))
        << "no black frame";
    // Once black comes, only black.
    int64_t first = 0;
    for (const auto& f : reader.since(switched))
        if (f.matched && !first) first = f.hostNanos;
    std::this_thread::sleep_for(500ms);
    const auto frames = reader.since(first);
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(count(frames, &SeenFrame::matched), int(frames.size()));
    for (const auto& f : frames) EXPECT_TRUE(f.width == 1920 && f.height == 1080) << f.width << "x" << f.height;
    {
        std::lock_guard lock(reader.mutex);
        reader.match = nullptr;
    }
}

TEST_F(ExtensionOutputTest, TheCameraPublishedAfterActivationSetsUpTheSinkByItself) {
    link->observeCameraConnected();
    EXPECT_EQ(link->findCameraDevice("Velorin IO"), nullptr);
    log::Capture capture;
    output->setPushStreamToCameraExtension(true);  // not listed: submits the activation
    EXPECT_TRUE(messages(capture).empty());
    EXPECT_GT(extensionPid(), 0);
    EXPECT_EQ(layer->referenceCount(), 1);
    // The camera's appearance connects on the main queue, the switch untouched.
    ASSERT_TRUE(mainUntil([&] { return sinkReady(); }));
    EXPECT_EQ(messages(capture).size(), 3u);
    EXPECT_TRUE(output->isPushStreamToCameraExtension());
    ASSERT_TRUE(reader.open());
    EXPECT_TRUE(eventually([&] { return count(reader.since(0), &SeenFrame::composed) >= 3; }));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ExtensionOutputTest, AConsumerThatHoldsOrStallsDropsFramesWithoutGrowingTheApplication) {
    ASSERT_TRUE(activateAndList());
    ASSERT_TRUE(reader.open());
    output->setPushStreamToCameraExtension(true);
    ASSERT_TRUE(sinkReady());
    ASSERT_TRUE(eventually([&] { return count(reader.since(0), &SeenFrame::composed) >= 3; }));
    reader.holding = true;  // from now on never gives a frame back
    const int held = reader.arrived.load();
    ASSERT_TRUE(eventually([&] { return reader.arrived.load() >= held + 4; }));
    // The extension skips frames for that reader (four at most out to one
    // reader) instead of piling them up; the application's buffers stay bounded.
    std::this_thread::sleep_for(400ms);
    {
        std::lock_guard lock(reader.mutex);
        EXPECT_LE(reader.held.size(), 4u);
    }
    EXPECT_LE(link->sinkPool().outstandingCount(), CameraExtensionLink::kMaxSinkBuffers);
    log::Capture capture;
    // The extension itself stops taking from the sink.
    ASSERT_TRUE(signalExtension(SIGSTOP));
    EXPECT_TRUE(eventually([&] { return capture.count("error enqueuing") >= 5; }, 3000ms));
    EXPECT_LE(link->sinkPool().outstandingCount(), CameraExtensionLink::kMaxSinkBuffers);
    const auto sink = link->sink();
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->sinkQueue->count(), sink->sinkQueue->capacity());
    ASSERT_TRUE(signalExtension(SIGCONT));
    reader.release();
    const int64_t resumed = media::host::nowNanos();
    EXPECT_TRUE(eventually([&] { return count(reader.since(resumed), &SeenFrame::composed) >= 5; }));
    // The buffers come back to the pool once the frames were taken.
    EXPECT_TRUE(eventually([&] { return link->sinkPool().outstandingCount() <= 8; }));
}

// A launch after an earlier run activated the extension: the output comes on
// by itself and the camera gets the composition with no click, no second
// activation and no analytics event; without an activation it stays off.
TEST_F(ExtensionOutputTest, AnExtensionActivatedBeforeGetsTheCompositionAtLaunch) {
    EXPECT_FALSE(output->resumeActivatedOutput());
    EXPECT_FALSE(output->isPushStreamToCameraExtension());
    EXPECT_EQ(layer->referenceCount(), 0);

    link->observeCameraConnected();
    ASSERT_TRUE(activateAndList());
    const pid_t running = extensionPid();
    log::Capture capture;
    ASSERT_TRUE(output->resumeActivatedOutput());
    EXPECT_TRUE(output->isPushStreamToCameraExtension());
    EXPECT_TRUE(output->holdsLayer());
    EXPECT_FALSE(output->resumeActivatedOutput());  // on already: one hold
    EXPECT_EQ(layer->referenceCount(), 1);
    ASSERT_TRUE(mainUntil([&] { return sinkReady(); }));
    ASSERT_TRUE(reader.open());
    EXPECT_TRUE(eventually([&] { return count(reader.since(0), &SeenFrame::composed) >= 5; }));
    EXPECT_EQ(extensionPid(), running);
    EXPECT_EQ(capture.countContaining("asking the administrator"), 0u);
    std::lock_guard lock(eventsMutex);
    EXPECT_TRUE(events.empty());
}

TEST_F(ExtensionOutputTest, AKilledExtensionIsNoticedAndTheRestartReconnects) {
    link->observeCameraConnected();
    ASSERT_TRUE(activateAndList());
    ASSERT_TRUE(mainUntil([&] { return sinkReady(); }));
    output->setPushStreamToCameraExtension(true);
    ASSERT_TRUE(reader.open());
    ASSERT_TRUE(eventually([&] { return count(reader.since(0), &SeenFrame::composed) >= 5; }));
    const pid_t first = extensionPid();
    const auto oldSink = link->sink();
    log::Capture capture;
    ASSERT_TRUE(signalExtension(SIGKILL));
    // The closed peer clears the sink; the clock keeps running without it.
    ASSERT_TRUE(eventually([&] { return link->sink() != oldSink; }));
    EXPECT_TRUE(eventually([&] { return capture.countContaining("went away; its sink is gone") == 1; }));
    EXPECT_TRUE(layer->isRunning());
    // The manager starts the program again; its camera connects by itself.
    ASSERT_TRUE(mainUntil([&] { return sinkReady() && link->sink() != oldSink; }, 8000ms));
    EXPECT_NE(extensionPid(), first);
    SourceReader again;
    ASSERT_TRUE(again.open());
    EXPECT_TRUE(eventually([&] { return count(again.since(0), &SeenFrame::composed) >= 3; }));
    again.close();

    // Uninstalling while the output is on switches it off.
    output->deactivateCameraExtension();
    EXPECT_FALSE(output->isPushStreamToCameraExtension());
    EXPECT_EQ(layer->referenceCount(), 0);
    EXPECT_TRUE(eventually([&] { return extensionPid() == 0; }, 5000ms));
    EXPECT_FALSE(manager->isActivated(CameraExtensionLink::kExtensionIdentifier));
}

}  // namespace
}  // namespace velorin::test
