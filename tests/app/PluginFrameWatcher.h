// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera "Velorin IO" as a GStreamer program reads it, for the
// end-to-end tests: the build's velorinvirtualcamsrc (the Camera Plug-in
// output) into an app sink, pulled on a thread of its own. Each
// frame's arrival is noted with whether it shows what the test looks for;
// the last frame is kept. A reader that starts switches the application's
// plug-in output on, as any such program does, and so makes it install its
// plug-in: privatePluginFolder() keeps that copy in the test's home.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <QImage>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BuildPaths.h"
#include "support/Eventually.h"
#include "tests/app/ScopedVariable.h"

namespace velorin::testing {

class PluginFrameWatcher {
public:
    using Clock = std::chrono::steady_clock;
    using Shows = std::function<bool(const QImage&)>;

    // Make it after the session set the runtime folder.
    explicit PluginFrameWatcher(Shows shows) : shows_(std::move(shows)) {}
    ~PluginFrameWatcher() {
        stop_ = true;
        if (puller_.joinable()) puller_.join();
        if (pipeline_) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
    }
    PluginFrameWatcher(const PluginFrameWatcher&) = delete;
    PluginFrameWatcher& operator=(const PluginFrameWatcher&) = delete;

    // While it lives, GStreamer's system plug-in folder (to the application
    // started meanwhile as to this reader, which needs none of the system's
    // plug-ins) is one of `home`.
    static ScopedVariable privatePluginFolder(const std::string& home) {
        return ScopedVariable("GST_PLUGIN_SYSTEM_PATH_1_0", home + "/gstreamer-1.0");
    }

    // Starts reading; false when the pipeline would not start.
    bool open() {
        setenv("GST_PLUGIN_PATH", (std::string(VELORIN_BINARY_DIR) + "/resources/velorinvirtualcam.plugin").c_str(), 1);
        setenv("GST_REGISTRY", (std::string(VELORIN_BINARY_DIR) + "/app-tests-gst-registry.bin").c_str(), 1);
        gst_init(nullptr, nullptr);
        // The app sink made from its library type: no plug-in package is needed.
        pipeline_ = gst_pipeline_new(nullptr);
        GstElement* source = gst_element_factory_make("velorinvirtualcamsrc", nullptr);
        if (!source) return false;
        GstElement* sink = GST_ELEMENT(
            g_object_new(GST_TYPE_APP_SINK, "sync", FALSE, "max-buffers", 4, "drop", TRUE, nullptr));
        gst_bin_add_many(GST_BIN(pipeline_), source, sink, nullptr);
        if (!gst_element_link(source, sink)) return false;
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
        gst_object_ref(sink);
        puller_ = std::thread([this, sink] {
            pull(GST_APP_SINK(sink));
            gst_object_unref(sink);
        });
        return true;
    }

    // Frames that came since `since`: all, or those that show (or do not
    // show) what the test looks for.
    int framesSince(Clock::time_point since, std::optional<bool> showing = std::nullopt) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [at, shown] : seen_) n += at >= since && (!showing || shown == *showing);
        return n;
    }
    bool waitForFrames(Clock::time_point since, int count, std::chrono::milliseconds timeout,
                       std::optional<bool> showing = std::nullopt) const {
        return test::eventually([&] { return framesSince(since, showing) >= count; }, timeout);
    }
    // When the first frame since `since` came that shows (or does not show)
    // what the test looks for; none yet.
    std::optional<Clock::time_point> first(Clock::time_point since, bool showing) const {
        std::lock_guard lock(mutex_);
        for (const auto& [at, shown] : seen_)
            if (at >= since && shown == showing) return at;
        return std::nullopt;
    }
    QImage last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }
    // Saves the last frame as build/screenshots/<name>.png; answers the file.
    std::string saveLast(const std::string& name) const {
        const std::string folder = std::string(VELORIN_BINARY_DIR) + "/screenshots";
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/" + name + ".png";
        return last().save(QString::fromStdString(file), "PNG") ? file : std::string();
    }

private:
    void pull(GstAppSink* sink) {
        while (!stop_) {
            GstSample* sample = gst_app_sink_try_pull_sample(sink, 100 * GST_MSECOND);
            if (!sample) continue;
            take(sample);
            gst_sample_unref(sample);
        }
    }
    // A raw frame (UYVY, the element's default form) as a picture.
    void take(GstSample* sample) {
        int width = 0, height = 0;
        const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(caps, "width", &width);
        gst_structure_get_int(caps, "height", &height);
        const char* format = gst_structure_get_string(caps, "format");
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (width < 1 || height < 1 || !format || std::string(format) != "UYVY" ||
            !gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        // The application codes the frame with BT.709 (video range): read
        // back through 4:2:2 planes with the same matrix, so colours come
        // back as they were sent.
        QImage frame(width, height, QImage::Format_RGB32);
        const int half = (width + 1) / 2;
        std::vector<uint8_t> y(std::size_t(width) * height), u(std::size_t(half) * height), v(u.size());
        libyuv::UYVYToI422(map.data, int(map.size / std::size_t(height)), y.data(), width, u.data(), half, v.data(),
                           half, width, height);
        libyuv::H422ToARGB(y.data(), width, u.data(), half, v.data(), half, frame.bits(), int(frame.bytesPerLine()),
                           width, height);
        gst_buffer_unmap(buffer, &map);
        const bool shown = shows_(frame);
        std::lock_guard lock(mutex_);
        seen_.emplace_back(Clock::now(), shown);
        last_ = std::move(frame);
    }

    Shows shows_;
    GstElement* pipeline_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread puller_;
    mutable std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, bool>> seen_;
    QImage last_;
};

}  // namespace velorin::testing
