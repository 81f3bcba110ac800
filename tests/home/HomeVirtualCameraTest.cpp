// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's plug-in output as client programs see it: the real
// velorinvirtualcamsrc element under gst-launch-1.0, loaded from a private
// plug-in folder that the installer filled, reading the controller's
// composition through the frame server.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/NotificationDefines.h"
#include "core/SettingManager.h"
#include "engine/virtualcam/OXPushMeetingManager.h"
#include "engine/composition/SceneElement.h"
#include "engine/virtualcam/OXDriveInstaller.h"
#include "engine/virtualcam/VirtualCameraOutput.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/process/Process.h"
#include "tests/home/HomeFixture.h"
#include "tests/virtualcam-plugin/ElementBytes.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

namespace fs = std::filesystem;
using Place = FrameRoad::Place;

// Keeps the first composed frame and notes whether a later one differed.
struct FirstComposedFrame : MergeDelegate {
    void mergeOutputWithBuffer(const media::PixelBufferRef& frame) override {
        if (!frame) return;
        media::PixelBufferLock lock(frame, media::PixelBuffer::readOnly);
        std::lock_guard guard(mutex);
        if (!first) {
            first = media::PixelBuffer::create(frame->width(), frame->height(), media::PixelFormat::BGRA);
            for (int y = 0; y < frame->height(); ++y)
                std::copy_n(frame->baseAddress() + y * frame->bytesPerRow(), frame->width() * 4,
                            first->baseAddress() + y * first->bytesPerRow());
            return;
        }
        for (int y = 0; y < frame->height() && !changed; ++y)
            changed = !std::equal(frame->baseAddress() + y * frame->bytesPerRow(),
                                  frame->baseAddress() + y * frame->bytesPerRow() + frame->width() * 4,
                                  first->baseAddress() + y * first->bytesPerRow());
    }
    media::PixelBufferRef picture() {
        std::lock_guard guard(mutex);
        return first;
    }
    std::mutex mutex;
    media::PixelBufferRef first;
    bool changed = false;
};

// gst-launch-1.0 reading `buffers` frames of one form into a file, on a thread of its own.
struct Launch {
    Launch(std::string form, int buffers, std::string file) : file(std::move(file)) {
        thread = std::thread([this, form = std::move(form), buffers] {
            process::Options options(std::chrono::seconds(30), 1 << 16);
            result = process::run({"gst-launch-1.0", "-q", "velorinvirtualcamsrc",
                                   "num-buffers=" + std::to_string(buffers), "form=" + form, "!", "filesink",
                                   "location=" + this->file},
                                  options);
            done = true;
        });
    }
    ~Launch() {
        if (thread.joinable()) thread.join();
    }
    std::size_t size() const {
        std::error_code ignored;
        const auto n = fs::file_size(file, ignored);
        return ignored ? 0 : n;
    }
    std::vector<uint8_t> bytes() const {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string file;
    std::thread thread;
    std::atomic<bool> done{false};
    process::Result result;
};

// How many whole copies of `frame` follow one another in `bytes` from `offset` on.
std::size_t framesAt(const std::vector<uint8_t>& bytes, std::size_t& offset, const std::vector<uint8_t>& frame) {
    std::size_t n = 0;
    while (offset + frame.size() <= bytes.size() &&
           std::equal(frame.begin(), frame.end(), bytes.begin() + std::ptrdiff_t(offset))) {
        offset += frame.size();
        ++n;
    }
    return n;
}

class HomeVirtualCameraTest : public HomeFixture {
protected:
    void configure(HomeViewModel::Services&) override {
        // The plug-in goes into a folder of this test, never the system's.
        OXDriveInstaller::setPluginFolder(home->path() + "/gstreamer-1.0");
        ASSERT_TRUE(OXDriveInstaller::installVirtualCamera());
        setenv("GST_PLUGIN_PATH", OXDriveInstaller::pluginFolder().c_str(), 1);
        setenv("GST_REGISTRY", (home->path() + "/gst-registry.bin").c_str(), 1);
        token = notify::NotificationCenter::defaultCenter().addObserver(
            NotificationDefines::virtualDriver, nullptr, [this](const notify::Notification& n) {
                std::lock_guard lock(mutex);
                posted.push_back(std::any_cast<int>(n.object));
            });
    }
    void TearDown() override {
        notify::NotificationCenter::defaultCenter().removeObserver(token);
        HomeFixture::TearDown();
        OXDriveInstaller::setPluginFolder("");
    }
    std::vector<int> notices() {
        std::lock_guard lock(mutex);
        return posted;
    }

    notify::Token token;
    std::mutex mutex;
    std::vector<int> posted;
};

TEST_F(HomeVirtualCameraTest, GstLaunchReadsTheCompositionInTheFormTheLastClientAskedFor) {
#ifndef VELORIN_HAVE_GST_PLUGIN
    GTEST_SKIP() << "the plug-in is not built in this configuration";
#endif
    log::Capture capture;
    startModel();
    // A still picture as the scene's background.
    auto background = std::make_shared<SceneElement>();
    background->setType(ElementType::background);
    background->setZDeep(0);
    background->setBuffer(test::gradientPicture(1280, 720));
    model->layer()->putElement(background);
    auto composed = std::make_shared<FirstComposedFrame>();
    model->frameRoad()->addOutput(Place::recorder, composed);

    // A raw client; its connect turns the output on (the installed copy is
    // current, so nothing runs) and starts the composition.
    Launch raw("uyvy", 40, home->path() + "/raw.bin");
    ASSERT_TRUE(runUntil([&] { return composed->picture() != nullptr; }, 10s));
    const auto picture = composed->picture();
    const auto uyvy = test::expectedElementBytes(picture, false);
    const auto nv12 = test::expectedElementBytes(picture, true);
    ASSERT_TRUE(runUntil([&] { return raw.size() >= 5 * uyvy.size(); }, 10s));
    EXPECT_TRUE(model->isPushStreamToVirtualCam());
    EXPECT_TRUE(model->virtualDriverWell());

    // A surface client: from its connect on, every client gets NV12.
    Launch surface("nv12", 10, home->path() + "/surface.bin");
    ASSERT_TRUE(runUntil([&] { return raw.done && surface.done; }, 30s));
    EXPECT_TRUE(raw.result.succeeded()) << raw.result.err;
    EXPECT_TRUE(surface.result.succeeded()) << surface.result.err;
    // The first goodbye left a client on the feed; the last turns the output off.
    ASSERT_TRUE(runUntil([&] { return !model->isPushStreamToVirtualCam(); }));
    EXPECT_EQ(notices(), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(model->layer()->referenceCount(), 0);
    EXPECT_TRUE(model->virtualDriverWell());
    EXPECT_EQ(SettingManager::shareSettingManager().pushMeetManager()->getVirtualDriverCode(), 4);

    {
        std::lock_guard lock(composed->mutex);
        EXPECT_FALSE(composed->changed) << "the composition is expected to be still";
    }
    // The raw client got UYVY until the surface client came, then NV12.
    const auto rawBytes = raw.bytes();
    std::size_t offset = 0;
    const std::size_t rawFrames = framesAt(rawBytes, offset, uyvy);
    const std::size_t laterFrames = framesAt(rawBytes, offset, nv12);
    EXPECT_EQ(offset, rawBytes.size()) << "bytes that are neither form at " << offset;
    EXPECT_GE(rawFrames, 5u);
    EXPECT_GE(laterFrames, 1u);
    EXPECT_EQ(rawFrames + laterFrames, 40u);
    // A raw frame already on its way when the surface client connected may
    // still reach it first; the element follows whatever arrives.
    const auto surfaceBytes = surface.bytes();
    offset = 0;
    const std::size_t early = framesAt(surfaceBytes, offset, uyvy);
    EXPECT_LE(early, 2u);
    EXPECT_EQ(early + framesAt(surfaceBytes, offset, nv12), 10u);
    EXPECT_EQ(offset, surfaceBytes.size());

    // The surface client went first while frames still flowed: it was removed
    // once, with the failed send's line.
    std::vector<std::string> ports;
    const std::regex connectLine(R"(received connect message from port (\d+)!)");
    for (const auto& text : capture.texts()) {
        std::smatch m;
        if (std::regex_search(text, m, connectLine)) ports.push_back(m[1]);
    }
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(capture.count("QD failed to send message to " + ports[1] + ", removing it from the clients!"), 1u);
    EXPECT_LE(capture.countContaining("to " + ports[0] + ", removing it from the clients!"), 1u);
}

}  // namespace
