// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails of picture files: filled and cut to the cell, made off the GUI
// thread in the order a list wants them, cached until the file changes.
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/MediaProbe.h"
#include "ui/widgets/ThumbnailCache.h"
#include "ui/widgets/ThumbnailLoader.h"

namespace velorin::ui {
namespace {

namespace fs = std::filesystem;

// Three upright stripes of equal width: red, green, blue.
QImage stripes(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x) {
        const QColor colour = x < width / 3 ? Qt::red : x < 2 * width / 3 ? Qt::green : Qt::blue;
        for (int y = 0; y < height; ++y) picture.setPixelColor(x, y, colour);
    }
    return picture;
}

QString save(const QImage& picture, const std::string& path, const char* format = nullptr) {
    const QString name = QString::fromStdString(path);
    EXPECT_TRUE(picture.save(name, format, format && std::string(format) == "JPG" ? 95 : -1));
    return name;
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

QImage waitFor(ThumbnailLoader& loader, const QString& path, ThumbnailLoader::State* state) {
    QImage picture;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        picture = loader.picture(path, state);
        return *state != ThumbnailLoader::State::loading;
    }, 10000));
    return picture;
}

ThumbnailLoader::Options cell(int threads = 0) {
    ThumbnailLoader::Options options;
    options.size = {240, 135};
    options.devicePixelRatio = 1;
    options.threads = threads;
    return options;
}

TEST(ThumbnailLoader, FillsTheCellAndCutsTheExcessOffTheGuiThread) {
    test::TempDir dir;
    ThumbnailLoader loader(cell());
    QSignalSpy ready(&loader, &ThumbnailLoader::pictureReady);
    // Twice as wide as the cell: a quarter goes on each side, so the middle
    // stripe fills the centre and the outer ones show at the edges. As tall:
    // the stripes stay whole.
    for (const auto& [name, picture, format] :
         std::vector<std::tuple<std::string, QImage, const char*>>{{"/wide.png", stripes(960, 270), "PNG"},
                                                                   {"/wide.jpg", stripes(960, 270), "JPG"}}) {
        SCOPED_TRACE(name);
        const QString path = save(picture, dir.path() + name, format);
        ThumbnailLoader::State state;
        EXPECT_TRUE(loader.picture(path, &state).isNull());
        EXPECT_EQ(state, ThumbnailLoader::State::loading);
        const QImage thumbnail = waitFor(loader, path, &state);
        ASSERT_EQ(state, ThumbnailLoader::State::ready);
        ASSERT_EQ(thumbnail.size(), QSize(240, 135));
        EXPECT_TRUE(near(thumbnail.pixelColor(4, 67), Qt::red));
        EXPECT_TRUE(near(thumbnail.pixelColor(120, 67), Qt::green));
        EXPECT_TRUE(near(thumbnail.pixelColor(235, 67), Qt::blue));
    }
    const QString tall = save(stripes(240, 540), dir.path() + "/tall.png");
    ThumbnailLoader::State state;
    const QImage thumbnail = waitFor(loader, tall, &state);
    EXPECT_TRUE(near(thumbnail.pixelColor(10, 5), Qt::red));
    EXPECT_TRUE(near(thumbnail.pixelColor(230, 130), Qt::blue));

    EXPECT_EQ(ready.count(), 3);
    const auto threads = loader.decodeThreads();
    EXPECT_FALSE(threads.empty());
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(ThumbnailLoader, FilesThatAreNoPictureFailOnceAndAreNotReadAgain) {
    test::TempDir dir;
    const QString cut = save(stripes(600, 400), dir.path() + "/cut.png");
    fs::resize_file(cut.toStdString(), fs::file_size(cut.toStdString()) / 3);
    std::ofstream(dir.path() + "/notes.txt") << "not a picture";
    ThumbnailLoader loader(cell());
    QSignalSpy ready(&loader, &ThumbnailLoader::pictureReady);
    for (const QString& path : {cut, QString::fromStdString(dir.path() + "/notes.txt")}) {
        ThumbnailLoader::State state;
        EXPECT_TRUE(waitFor(loader, path, &state).isNull());
        EXPECT_EQ(state, ThumbnailLoader::State::failed);
    }
    for (const QString& path : {QString::fromStdString(dir.path() + "/missing.png"), QString()}) {
        ThumbnailLoader::State state;
        EXPECT_TRUE(loader.picture(path, &state).isNull());
        EXPECT_EQ(state, ThumbnailLoader::State::failed);  // at once: there is nothing to read
    }
    QTest::qWait(50);
    EXPECT_EQ(ready.count(), 2);
    EXPECT_EQ(loader.queuedCount(), 0);
}

TEST(ThumbnailLoader, ARewrittenFileIsReadAgainAfterARefresh) {
    test::TempDir dir;
    const std::string path = dir.path() + "/shot.png";
    QImage red(480, 270, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString name = save(red, path);
    ThumbnailLoader loader(cell());
    ThumbnailLoader::State state;
    EXPECT_TRUE(near(waitFor(loader, name, &state).pixelColor(10, 10), Qt::red));
    QImage blue(640, 360, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    save(blue, path);
    EXPECT_TRUE(near(loader.picture(name, &state).pixelColor(10, 10), Qt::red));  // times not read again yet
    loader.refresh();
    EXPECT_TRUE(loader.picture(name, &state).isNull());
    EXPECT_EQ(state, ThumbnailLoader::State::loading);
    EXPECT_TRUE(near(waitFor(loader, name, &state).pixelColor(10, 10), Qt::blue));
}

TEST(ThumbnailLoader, TheNewestRequestsComeFirstAndDroppedOnesNeverStart) {
    test::TempDir dir;
    std::vector<QString> paths;
    for (int i = 0; i < 12; ++i) paths.push_back(save(stripes(1920, 1080), dir.path() + "/p" + std::to_string(i) + ".png"));
    ThumbnailLoader loader(cell(1));
    QSignalSpy ready(&loader, &ThumbnailLoader::pictureReady);
    for (const QString& path : paths) loader.picture(path);
    // The cells of the last four stay on screen; the others scrolled away.
    loader.keepOnly({paths[8], paths[9], paths[10], paths[11]});
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.queuedCount() == 0 && ready.count() >= 4; }, 20000));
    QTest::qWait(100);
    std::vector<QString> order;
    for (const auto& call : ready) order.push_back(call[0].toString());
    // At most the one decode already running when the list scrolled, then
    // the cells still on screen, newest first.
    ASSERT_LE(order.size(), 5u);
    const std::vector<QString> expected{paths[11], paths[10], paths[9], paths[8]};
    EXPECT_EQ(std::vector<QString>(order.end() - 4, order.end()), expected);
}

TEST(ThumbnailCache, KeepsTheRecentlyUsedWithinItsBytes) {
    QImage one(100, 100, QImage::Format_ARGB32_Premultiplied);  // 40000 bytes
    ThumbnailCache cache(100000);
    const auto key = [](int i) { return ThumbnailKey{QString::number(i), 1, 1}; };
    cache.insert(key(1), one);
    cache.insert(key(2), one);
    ASSERT_TRUE(cache.find(key(1)));  // 1 used more recently than 2
    cache.insert(key(3), one);        // over the bound: 2 leaves
    EXPECT_TRUE(cache.find(key(1)));
    EXPECT_FALSE(cache.find(key(2)));
    EXPECT_TRUE(cache.find(key(3)));
    EXPECT_LE(cache.bytes(), cache.capacity());
    EXPECT_FALSE(cache.find(ThumbnailKey{QString::number(1), 2, 1}));  // another time: another file
    cache.insert(key(4), {});  // a failure costs almost nothing
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_TRUE(cache.find(key(4))->isNull());
}

}  // namespace
}  // namespace velorin::ui
