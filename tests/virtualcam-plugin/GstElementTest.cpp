// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in as client programs use it: installed by the installer into a
// private plug-in folder, loaded by GStreamer from there, reading the frames
// that the output component feeds into a running frame server.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ElementBytes.h"
#include "engine/virtualcam/OXDriveInstaller.h"
#include "engine/virtualcam/VirtualCameraOutput.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "support/TempHome.h"
#include "support/TempRuntimeDir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

class GstElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        OXDriveInstaller::setPluginFolder(home_.path() + "/gstreamer-1.0");
        ASSERT_TRUE(OXDriveInstaller::installVirtualCamera());
        setenv("GST_PLUGIN_PATH", OXDriveInstaller::pluginFolder().c_str(), 1);
        manager_ = std::make_shared<OXPushMeetingManager>();
        output_ = std::make_shared<VirtualCameraOutput>(manager_, std::weak_ptr<Layer>{});
        output_->addObservers();
    }
    void TearDown() override {
        stopFeed();
        output_->removeObservers();
        OXDriveInstaller::setPluginFolder("");
    }
    // The composition clock: one frame every 10 ms through the merge step.
    void startFeed(media::PixelBufferRef frame) {
        feeding_ = true;
        feeder_ = std::thread([this, frame] {
            while (feeding_) {
                output_->mergeOutputWithBuffer(frame);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    void stopFeed() {
        feeding_ = false;
        if (feeder_.joinable()) feeder_.join();
    }
    bool mainQueueUntil(const std::function<bool()>& done, int seconds = 10) {
        return dispatch::RunLoop::runUntil(done, std::chrono::seconds(seconds));
    }

    test::TempHome home_;
    test::TempRuntimeDir runtime_;
    std::shared_ptr<OXPushMeetingManager> manager_;
    std::shared_ptr<VirtualCameraOutput> output_;
    std::atomic<bool> feeding_{false};
    std::thread feeder_;
};

TEST_F(GstElementTest, GstLaunchWritesTheComposedPictureInBothForms) {
    struct Case {
        const char* form;
        int width;
    };
    // 322 wide: UYVY rows of 644 bytes, not a multiple of the buffers' row alignment.
    for (const Case c : {Case{"uyvy", 322}, Case{"nv12", 320}}) {
        SCOPED_TRACE(c.form);
        const bool nv12 = std::string(c.form) == "nv12";
        auto frame = test::gradientPicture(c.width, 240);
        startFeed(frame);
        const std::string file = home_.path() + "/out-" + c.form + ".raw";
        process::Options options;
        options.timeout = std::chrono::seconds(30);
        std::atomic<bool> done{false};
        process::Result result;
        std::thread launch([&] {
            result = process::run({"gst-launch-1.0", "-q", "velorinvirtualcamsrc", "num-buffers=25",
                                   std::string("form=") + c.form, "!", "filesink", "location=" + file},
                                  options);
            done = true;
        });
        // The connect turns the output on (the installed plug-in is current) and,
        // once the element says goodbye, off again.
        EXPECT_TRUE(mainQueueUntil([&] { return done.load(); }, 40));
        launch.join();
        EXPECT_TRUE(result.succeeded()) << result.err;
        EXPECT_TRUE(mainQueueUntil([&] { return !output_->isPushStreamToVirtualCam(); }));
        EXPECT_TRUE(output_->virtualDriverWell());
        EXPECT_EQ(manager_->getVirtualDriverCode(), nv12 ? 4 : 1);
        stopFeed();

        const auto expected = test::expectedElementBytes(frame, nv12);
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(bytes.size(), expected.size() * 25);
        for (int i = 0; i < 25; ++i)
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + i * expected.size()))
                << "frame " << i;
    }
}

// Two elements in one program: the last connect decides the form for both,
// and each element's caps follow what arrives.
TEST_F(GstElementTest, ASurfaceClientSwitchesARawClientToNv12) {
    gst_init(nullptr, nullptr);
    // appsink made from its library type: no plug-in package needed for it.
    auto make = [](const char* form) {
        GstElement* pipeline = gst_pipeline_new(nullptr);
        GstElement* src = gst_element_factory_make("velorinvirtualcamsrc", nullptr);
        EXPECT_TRUE(src);
        if (!src) return pipeline;
        g_object_set(src, "form", form, nullptr);
        auto* sink = GST_ELEMENT(g_object_new(GST_TYPE_APP_SINK, "name", "sink", "sync", FALSE, "max-buffers", 2,
                                              "drop", TRUE, nullptr));
        gst_bin_add_many(GST_BIN(pipeline), src, sink, nullptr);
        EXPECT_TRUE(gst_element_link(src, sink));
        return pipeline;
    };
    auto formatOf = [](GstElement* pipeline) {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
        gst_object_unref(sink);
        if (!sample) return std::string("none");
        const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        std::string format = gst_structure_get_string(s, "format");
        gst_sample_unref(sample);
        return format;
    };
    startFeed(test::gradientPicture(64, 48));
    GstElement* raw = make("uyvy");
    ASSERT_TRUE(raw);
    gst_element_set_state(raw, GST_STATE_PLAYING);
    ASSERT_TRUE(mainQueueUntil(
        [&] { return manager_->virtualCamera()->clientCount() == 1 && output_->virtualDriverWell(); }));
    EXPECT_EQ(formatOf(raw), "UYVY");

    GstElement* surface = make("nv12");
    ASSERT_TRUE(surface);
    gst_element_set_state(surface, GST_STATE_PLAYING);
    ASSERT_TRUE(mainQueueUntil([&] { return manager_->getVirtualDriverCode() == 4; }));
    EXPECT_EQ(formatOf(surface), "NV12");
    // Frames already queued in the raw element may still be UYVY.
    std::string later;
    for (int i = 0; i < 10 && later != "NV12"; ++i) later = formatOf(raw);
    EXPECT_EQ(later, "NV12");

    for (GstElement* p : {raw, surface}) {
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
    }
}

}  // namespace
}  // namespace velorin
