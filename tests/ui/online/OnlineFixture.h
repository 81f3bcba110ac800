// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the online-background tests share: a temporary HOME (the background
// folder lives there), the main queue drained by the event loop, a loopback
// photo service that answers by path, a small JPEG, replies of the service's
// JSON, and the add-background posts collected.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/AppFolders.h"
#include "core/NotificationDefines.h"
#include "home/BackgroundItem.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImageFile.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/support/LoopbackRouteServer.h"
#include "tests/support/TempHome.h"
#include "tests/ui/support/MainQueueOnEventLoop.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/pickers/models/PhotoSearchRequest.h"

namespace velorin::testing {

inline const std::string kTestAccessKey = "Kq7_ZLoopbackServiceKeyForTests_0123456789ab";

// A 64 x 48 JPEG.
inline std::string smallJpeg() {
    auto image = imaging::Image::create(64, 48, imaging::ImageLayout::bgra, imaging::AlphaMode::straight);
    const auto& pixels = image->pixels();
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            uint8_t* p = pixels.row(y) + x * 4;
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = 200;
            p[3] = 255;
        }
    const auto bytes = imaging::encodeImage(pixels, imaging::ImageFileFormat::jpeg);
    return {bytes.begin(), bytes.end()};
}

// PATH set to `folder` for the object's life (a PATH without yt-dlp).
class ScopedPath {
public:
    explicit ScopedPath(const std::string& folder) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", folder.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::string saved_;
};

class OnlineFixture : public ::testing::Test {
protected:
    // A reply of `count` photos, numbered from `first`; each names its
    // preview "/thumb/<n>", its picture "/raw/<n>", its photographer "<tag><n>".
    std::string photos(int count, int first = 0, const std::string& tag = "user") const {
        nlohmann::json results = nlohmann::json::array();
        for (int i = first; i < first + count; ++i) {
            const std::string n = std::to_string(i);
            results.push_back({{"id", n},
                               {"urls", {{"thumb", server.url("/thumb/" + n)}, {"raw", server.url("/raw/" + n)}}},
                               {"user",
                                {{"username", tag + n},
                                 {"links", {{"html", server.url("/people/" + n)}}},
                                 {"profile_image", {{"small", server.url("/head/" + n)}}}}}});
        }
        return nlohmann::json{{"total", 1000}, {"results", results}}.dump();
    }

    ui::PhotoService service() const { return {server.baseUrl(), kTestAccessKey}; }

    std::vector<std::string> backgroundFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(AppFolders::backgroundFolder()))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
        return files;
    }

    test::TempHome home;
    MainQueueOnEventLoop mainQueue;
    test::LoopbackRouteServer server;
    const std::string jpeg = smallJpeg();
    std::vector<BackgroundItemRef> posted;
    notify::Token observer = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::addBackground, dispatch::Queue::main(), [this](const notify::Notification& n) {
            if (auto item = std::any_cast<BackgroundItemRef>(&n.object)) posted.push_back(*item);
        });

    ~OnlineFixture() override { notify::NotificationCenter::defaultCenter().removeObserver(observer); }
};

}  // namespace velorin::testing
