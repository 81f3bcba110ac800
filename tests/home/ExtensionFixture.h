// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame road's camera-extension output against the real VelorinXExtension program, started
// through the system-extension manager with a temporary runtime folder, and a
// reader of the camera's source stream on a connection of its own.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ConfigDb.h"
#include "engine/composition/Layer.h"
#include "home/CameraExtensionLink.h"
#include "home/CameraExtensionOutput.h"
#include "home/FrameRoad.h"
#include "home/FrameStep.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "platform/cmio/Hardware.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/log/Log.h"
#include "platform/media/Time.h"
#include "platform/sysext/SystemExtensions.h"
#include "support/Eventually.h"
#include "support/MediaProbe.h"
#include "BuildPaths.h"

namespace velorin::test {

using namespace std::chrono_literals;

struct Bgr {
    uint8_t b, g, r;
};

inline Bgr pixelAt(const media::PixelBufferRef& buffer, int x, int y) {
    const uint8_t* p = buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x;
    return {p[0], p[1], p[2]};
}

inline bool near(Bgr a, Bgr b, int tolerance = 6) {
    return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.r - b.r) <= tolerance;
}

// The leaving picture's backdrop colour (its corners).
constexpr Bgr kLeavingBackdrop{0x38, 0x2A, 0x1E};

// What a reader saw of one frame; the frame itself goes back at once.
struct SeenFrame {
    int64_t hostNanos = 0;
    int width = 0, height = 0;
    media::PixelFormat format = media::PixelFormat::invalid;
    bool placeholder = false;
    bool composed = false;   // the quadrant composition
    bool stretched = false;  // ... filling the whole frame, borders at the middle
    bool leaving = false;    // the leaving picture
    bool matched = false;    // the reader's own check
};

inline SeenFrame see(const media::SampleBufferRef& sample);

// Reads the source stream of "Velorin IO" on a connection of its own.
struct SourceReader {
    std::unique_ptr<cmio::Hardware> hw;
    cmio::DeviceInfo device;
    cmio::SimpleQueueRef queue;
    std::mutex mutex;
    std::vector<SeenFrame> seen;
    std::vector<media::SampleBufferRef> held;  // kept while holding
    std::atomic<bool> holding{false};          // never give a frame back
    std::atomic<int> arrived{0};
    // Asked of every frame that arrives; its answer is SeenFrame::matched.
    std::function<bool(const media::PixelBufferRef&)> match;

    ~SourceReader() { close(); }
    bool open(std::chrono::milliseconds timeout = 3000ms) {
        if (!hw) hw = cmio::Hardware::create();
        auto found = hw->waitForDevice(avfoundation::kOwnVirtualCameraName, timeout);
        if (!found || found->streams.size() != 2) return false;
        device = *found;
        if (hw->streamCopyBufferQueue(device.streams[0], [this](cmio::ObjectID, void*) { take(); }, nullptr, queue) !=
            cmio::Status::ok)
            return false;
        return hw->deviceStartStream(device.id, device.streams[0]) == cmio::Status::ok;
    }
    void close() {
        hw.reset();
        std::lock_guard lock(mutex);
        held.clear();
    }
    void take() {
        std::lock_guard lock(mutex);
        while (auto sample = queue->dequeue()) {
            ++arrived;
            seen.push_back(see(sample));
            if (match) seen.back().matched = match(sample->imageBuffer());
            if (holding) held.push_back(std::move(sample));
        }
    }
    void release() {
        holding = false;
        std::lock_guard lock(mutex);
        held.clear();
    }
    std::vector<SeenFrame> since(int64_t hostNanos) {
        std::lock_guard lock(mutex);
        std::vector<SeenFrame> out;
        for (const auto& f : seen)
            if (f.hostNanos >= hostNanos) out.push_back(f);
        return out;
    }
};

// A 1280x720 composition of four flat quadrants.
constexpr Bgr kQuadrants[4] = {{200, 40, 10}, {10, 200, 40}, {40, 10, 200}, {120, 120, 120}};

inline media::PixelBufferRef quadrantPicture(int width, int height) {
    auto buffer = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Bgr c = kQuadrants[(y >= height / 2) * 2 + (x >= width / 2)];
            uint8_t* p = buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x;
            p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 255;
        }
    return buffer;
}

inline bool showsQuadrants(const media::PixelBufferRef& b) {
    const int w = b->width(), h = b->height();
    return near(pixelAt(b, w / 4, h / 4), kQuadrants[0]) && near(pixelAt(b, 3 * w / 4, h / 4), kQuadrants[1]) &&
           near(pixelAt(b, w / 4, 3 * h / 4), kQuadrants[2]) && near(pixelAt(b, 3 * w / 4, 3 * h / 4), kQuadrants[3]);
}

inline SeenFrame see(const media::SampleBufferRef& sample) {
    const auto& b = sample->imageBuffer();
    SeenFrame f;
    f.hostNanos = sample->presentationTimeStamp().convertScale(media::host::timescale).value;
    f.width = b->width();
    f.height = b->height();
    f.format = b->format();
    const Bgr corner = pixelAt(b, 4, 4);
    f.placeholder = corner.b == 0 && corner.g == 0 && corner.r == 0;
    f.composed = showsQuadrants(b);
    f.stretched = f.composed && near(pixelAt(b, b->width() / 2 - 5, b->height() / 2 - 5), kQuadrants[0]) &&
                  near(pixelAt(b, b->width() / 2 + 5, b->height() / 2 + 5), kQuadrants[3]) &&
                  near(corner, kQuadrants[0]) &&
                  near(pixelAt(b, b->width() - 3, b->height() - 3), kQuadrants[3]);
    f.leaving = near(corner, kLeavingBackdrop);
    return f;
}

inline int count(const std::vector<SeenFrame>& frames, bool SeenFrame::*what) {
    int n = 0;
    for (const auto& f : frames) n += f.*what ? 1 : 0;
    return n;
}

// The extension program behind a system-extension manager of its own, in a
// temporary runtime folder, and the application's connection to the camera
// hardware, which the capture layer's camera list reads.
struct ExtensionHost {
    void setUpHost() {
        char pattern[] = "/tmp/velorin-home-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
        sysext::Manager::Options options;
        options.extensionFolder = VELORIN_EXTENSION_FOLDER;
        options.stateFile = base_ + "/data/SystemExtensions.state";
        options.firstBackoff = 200ms;
        manager = std::make_unique<sysext::Manager>(options);
        settings = std::make_unique<ConfigDb>(base_ + "/ConfigData.sqlite3");
        appHardware = cmio::Hardware::create();
        avfoundation::CaptureDevices::setVirtualCameraLister([hw = appHardware.get()] {
            std::vector<avfoundation::VirtualCamera> cameras;
            for (const auto& d : hw->devices()) cameras.push_back({d.uid, d.name});
            return cameras;
        });
    }
    // After every user of the link let it go.
    void tearDownHost() {
        if (!manager) return;
        // The manager leaves running extensions running: stop ours.
        manager->submitRequest(sysext::Request::deactivationRequest(CameraExtensionLink::kExtensionIdentifier, nullptr));
        EXPECT_TRUE(eventually([&] { return manager->pidOf(CameraExtensionLink::kExtensionIdentifier) == 0; }, 5000ms));
        appHardware.reset();
        avfoundation::CaptureDevices::setVirtualCameraLister(avfoundation::CaptureDevices::publishedVirtualCameras);
        manager.reset();
        settings.reset();
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    CameraExtensionLink::Options linkOptions() const {
        return {.manager = manager.get(), .hardware = appHardware.get(), .extensionFolder = VELORIN_EXTENSION_FOLDER};
    }

    pid_t extensionPid() const { return manager->pidOf(CameraExtensionLink::kExtensionIdentifier); }
    // A signal to the extension's own pid, never to a group.
    bool signalExtension(int signal) const {
        const pid_t pid = extensionPid();
        return pid > 0 && kill(pid, signal) == 0;
    }
    static std::vector<std::string> messages(const log::Capture& capture) {
        std::vector<std::string> out;
        for (const auto& text : capture.texts())
            if (text.rfind("showMessage ", 0) == 0) out.push_back(text);
        return out;
    }

    std::string base_;
    std::unique_ptr<sysext::Manager> manager;
    std::unique_ptr<ConfigDb> settings;  // where the output keeps its switch
    std::unique_ptr<cmio::Hardware> appHardware;
};

class ExtensionOutputTest : public ::testing::Test, protected ExtensionHost {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(setUpHost());
        link = CameraExtensionLink::create(linkOptions());
        layer = Layer::create();
        auto background = std::make_shared<SceneElement>();
        background->setType(ElementType::background);
        background->setZDeep(0);
        background->setBuffer(quadrantPicture(1280, 720));
        layer->putElement(background);
        output = std::make_shared<CameraExtensionOutput>(CameraExtensionOutput::Options{
            layer, link,
            [this](uint64_t c, uint64_t a, uint64_t l) {
                std::lock_guard lock(eventsMutex);
                events.push_back({c, a, l});
            },
            settings.get()});
        FrameRoad::Options options;
        options.layer = layer;
        road = FrameRoad::create(std::move(options));
        road->addOutput(FrameRoad::Place::extensionSink, output);
        layer->setDelegate(road);
    }

    void TearDown() override {
        if (output) output->setPushStreamToCameraExtension(false);
        if (road) road->setLeave(false);
        // The output holds the link, which must go on this thread, before
        // the hardware it listens to: first no composition tick and no
        // leaving turn may hold the output any more.
        layer->setDelegate({});
        EXPECT_TRUE(eventually([&] { return road->outputs().leavingLoops() == 0 && output.use_count() == 1; }));
        std::weak_ptr<CameraExtensionLink> gone = link;
        road.reset();
        output.reset();
        link.reset();
        EXPECT_TRUE(eventually([&] { return gone.expired(); }));
        reader.close();
        tearDownHost();
    }

    // Runs the main queue until `done` holds.
    static bool mainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5000ms) {
        return dispatch::RunLoop::runUntil(done, timeout);
    }
    // Activates the extension and waits until the application lists its camera.
    bool activateAndList() {
        link->activateCameraExtension();
        return appHardware->waitForDevice(avfoundation::kOwnVirtualCameraName, 5000ms).has_value();
    }
    bool sinkReady() const {
        const auto sink = link->sink();
        return sink && sink->sinkQueue;
    }

    std::shared_ptr<CameraExtensionLink> link;
    std::shared_ptr<Layer> layer;
    std::shared_ptr<CameraExtensionOutput> output;
    std::shared_ptr<FrameRoad> road;
    SourceReader reader;
    std::mutex eventsMutex;
    std::vector<std::array<uint64_t, 3>> events;
};

}  // namespace velorin::test
