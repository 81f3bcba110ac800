// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A library on disk for the library tests: a temporary home with a record
// and a snapshot folder set in the live settings, and makers of the files
// that go in them (movies by ffmpeg, pictures, sparse files of any size).

#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/SettingManager.h"
#include "platform/dispatch/Queue.h"
#include "tests/support/MovieMaker.h"
#include "tests/support/TempHome.h"
#include "ui/base/MainQueuePump.h"
#include "ui/library/models/LibaryViewModel.h"

namespace velorin::ui::testing {

class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        pump = std::make_unique<MainQueuePump>();
        recordDir = home.path() + "/Videos";
        snapshotDir = home.path() + "/Pictures";
        std::filesystem::create_directories(recordDir);
        std::filesystem::create_directories(snapshotDir);
        auto& settings = SettingManager::shareSettingManager();
        settings.setRecordDir(recordDir);
        settings.setSnapshotDir(snapshotDir);
    }

    static bool loadAndWait(LibaryViewModel& model, MediaType kind, int timeoutMs = 30000) {
        QSignalSpy finished(&model, &LibaryViewModel::loadFinished);
        model.load(kind);
        return finished.wait(timeoutMs);
    }

    // The items' paths relative to the home, in list order.
    std::vector<std::string> listed(const LibaryViewModel& model) const {
        std::vector<std::string> paths;
        for (const auto& item : model.mediaItems()) paths.push_back(relative(item->url.value_or("?")));
        return paths;
    }
    std::string relative(const std::string& path) const {
        const std::string prefix = home.path() + "/";
        return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
    }
    static std::shared_ptr<LocalMediaItem> find(const LibaryViewModel& model, const std::string& path) {
        for (const auto& item : model.mediaItems())
            if (item->url == path) return item;
        return nullptr;
    }

    static void makePicture(const std::string& path, QColor colour, QSize size = {64, 36}) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    }
    static void makeFile(const std::string& path, const std::string& text = "text") { std::ofstream(path) << text; }
    // A file of `size` bytes that takes no room on disk.
    static void makeSparse(const std::string& path, std::uint64_t size) {
        makeFile(path, "");
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    }
    static void makeMovie(const std::string& path, const std::string& colour, int rotation = 0) {
        test::MovieShape shape;
        shape.colour = colour;
        shape.seconds = 0.2;
        shape.rotation = rotation;
        ASSERT_TRUE(test::makeMovie(path, shape)) << path;
    }
    static bool exists(const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    }

    // The main queue runs from Qt's loop, as in the application.
    std::unique_ptr<MainQueuePump> pump;
    test::TempHome home;
    std::string recordDir, snapshotDir;
};

}  // namespace velorin::ui::testing
