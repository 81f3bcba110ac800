// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Camera Plug-in output as a GStreamer program reads it, for the
// end-to-end tests: gst-launch-1.0 runs the build's velorinvirtualcamsrc
// (GST_PLUGIN_PATH names the build's plug-in folder, GST_REGISTRY a file of
// the test's home) and writes the raw UYVY frames into a file; the caps it
// prints tell their size, and the last whole frame comes back as BGRA.
// Its connect switches the application's plug-in output on, so it starts
// the composition's feed by itself.

#include <libyuv/convert_argb.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/media/PixelBuffer.h"
#include "platform/process/Process.h"
#include "BuildPaths.h"

namespace velorin::testing {

class PluginReader {
public:
    // `home`: a folder of the test for the registry and the frames.
    explicit PluginReader(const std::string& home) : file_(home + "/plugin-frames.uyvy") {
        setenv("GST_PLUGIN_PATH", (std::string(VELORIN_BINARY_DIR) + "/resources/velorinvirtualcam.plugin").c_str(), 1);
        setenv("GST_REGISTRY", (home + "/gst-registry.bin").c_str(), 1);
    }

    // Reads `buffers` frames; false when gst-launch-1.0 failed or printed no
    // caps (why() says what it printed).
    bool read(int buffers, std::chrono::seconds timeout = std::chrono::seconds(30)) {
        process::Options options(timeout, 1 << 20);
        options.mergeStderr = true;
        const auto result = process::run({"gst-launch-1.0", "-v", "velorinvirtualcamsrc",
                                          "num-buffers=" + std::to_string(buffers), "!", "filesink",
                                          "location=" + file_},
                                         options);
        printed_ = result.out;
        // The caps of the last size it switched to.
        const std::regex caps(R"(format=\(string\)UYVY, width=\(int\)(\d+), height=\(int\)(\d+))");
        for (auto it = std::sregex_iterator(printed_.begin(), printed_.end(), caps); it != std::sregex_iterator(); ++it)
            width_ = std::stoi((*it)[1]), height_ = std::stoi((*it)[2]);
        return result.succeeded() && width_ > 0 && height_ > 0;
    }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& why() const { return printed_; }

    // The file's last frame of the last size, as BGRA; none when there is none.
    media::PixelBufferRef lastFrame() const {
        const std::size_t bytes = std::size_t(width_) * height_ * 2;
        std::error_code error;
        const auto size = std::filesystem::file_size(file_, error);
        if (error || bytes == 0 || size < bytes) return nullptr;
        std::vector<uint8_t> uyvy(bytes);
        std::ifstream in(file_, std::ios::binary);
        in.seekg(std::streamoff(size - bytes));
        if (!in.read(reinterpret_cast<char*>(uyvy.data()), std::streamsize(bytes))) return nullptr;
        auto frame = media::PixelBuffer::create(width_, height_, media::PixelFormat::BGRA);
        libyuv::UYVYToARGB(uyvy.data(), width_ * 2, frame->baseAddress(), int(frame->bytesPerRow()), width_, height_);
        return frame;
    }

    // The same as a picture of its own; null when there is none.
    QImage lastPicture() const {
        const auto frame = lastFrame();
        if (!frame) return {};
        return QImage(frame->baseAddress(), frame->width(), frame->height(), int(frame->bytesPerRow()),
                      QImage::Format_ARGB32)
            .convertToFormat(QImage::Format_RGB32);
    }

private:
    std::string file_;
    std::string printed_;
    int width_ = 0, height_ = 0;
};

}  // namespace velorin::testing
