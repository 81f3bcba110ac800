// SPDX-License-Identifier: GPL-3.0-or-later
// The window picker's model against a private X server: what one pass lists,
// what a second pass adds, where its thumbnails are made, and a model that
// goes while its work is still under way (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <map>

#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "tests/ui/support/UiTestSupport.h"
#include "sources/screen/JqvVideoCapturer.h"
#include "ui/pickers/models/AppScreenViewModel.h"
#include "ui/base/MainQueuePump.h"
// Last: it removes Xlib's macros.
#include "tests/support/XvfbSession.h"

namespace velorin::testing {
namespace {

using ui::AppScreenViewModel;

class AppScreenModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbSession::available() || !x.start(1280, 720)) GTEST_SKIP() << "no Xvfb";
        pump = std::make_unique<ui::MainQueuePump>();
    }
    std::shared_ptr<AppScreenItem> item(const AppScreenViewModel& model, uint32_t windowID) {
        for (const auto& i : model.appScreenItems())
            if (i->windowID == windowID) return i;
        return nullptr;
    }
    // The colour in the middle of an item's thumbnail, as 0xRRGGBB.
    static uint32_t middle(const AppScreenItem& item) {
        const auto& image = item.backgroundFrame();
        if (!image) return 0xFFFFFFFF;
        const uint8_t* p = image->data() + image->rowBytes() * (image->height() / 2) + 4 * (image->width() / 2);
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

    XvfbSession x;
    std::unique_ptr<ui::MainQueuePump> pump;
};

TEST_F(AppScreenModelTest, APassListsTheDisplayAndEveryWindowOnceAndALaterOneAppendsNewWindows) {
    log::Capture console;
    const auto red = x.createWindow({40, 40, 320, 200, 0xFF0000, "RedApp"});
    const auto green = x.createWindow({420, 40, 200, 300, 0x00FF00});  // no WM_CLASS
    AppScreenViewModel model(x.name());
    int changes = 0;
    QObject::connect(&model, &AppScreenViewModel::changed, [&] { ++changes; });
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return item(model, 666666) && item(model, red) && item(model, green); }, 5000));
    EXPECT_EQ(item(model, 666666)->appName, "Desktop");
    EXPECT_EQ(item(model, red)->appName, "RedApp");
    EXPECT_EQ(item(model, green)->appName, "");
    EXPECT_EQ(middle(*item(model, red)), 0xFF0000u);
    EXPECT_EQ(middle(*item(model, green)), 0x00FF00u);
    // Scaled to the cell: a wide window covers 160 x 106, a tall one fits it.
    EXPECT_EQ(item(model, red)->backgroundFrame()->height(), 106);
    EXPECT_EQ(item(model, green)->backgroundFrame()->height(), 106);
    EXPECT_LE(item(model, green)->backgroundFrame()->width(), 160);
    EXPECT_EQ(item(model, red)->screenID.size(), 36u);
    EXPECT_TRUE(waitUntil([&] { return console.countContaining("videoCapturer(_:didStartWithStatus:) 0") > 0; }));

    const auto before = model.appScreenItems();
    const auto blue = x.createWindow({700, 40, 100, 100, 0x0000FF, "BlueApp"});
    x.fill(red, 0, 0, 320, 200, 0xFFFF00);
    model.refresh();
    ASSERT_TRUE(waitUntil([&] { return item(model, blue) && middle(*item(model, red)) == 0xFFFF00u; }, 5000));
    QTest::qWait(300);  // later display frames
    const auto& after = model.appScreenItems();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_EQ(after.back()->windowID, blue);
    // Thumbnails and marks are the model's changes.
    const int seen = changes;
    after.front()->setCapture(true);
    EXPECT_EQ(changes, seen + 1);
}

// Thumbnails are tiles of the pool the model is given, which every refresh
// (of one model, and of the next model with the same pool, as the picker's
// openings share theirs) takes from again: the pool never makes more blocks
// than tiles can be in use at once, the shown ones and the next ones. When
// the next ones come back depends on the main thread, so which pass makes
// the last block does too; that none is made beyond them does not.
TEST_F(AppScreenModelTest, RefreshesReuseTheTilesOfThePool) {
    // Windows of several shapes: tiles of several sizes.
    x.createWindow({20, 20, 320, 200, 0xFF0000, "Wide"});
    x.createWindow({360, 20, 200, 300, 0x00FF00, "Tall"});
    x.createWindow({600, 20, 640, 360, 0x0000FF, "Large"});
    x.createWindow({40, 400, 90, 60, 0xFFFF00, "Small"});
    const auto tiles = std::make_shared<media::PixelBlockPool>();
    // A refresh whose every item has a new thumbnail.
    auto pass = [&](AppScreenViewModel& model) {
        std::map<uint32_t, const imaging::Image*> before;
        for (const auto& i : model.appScreenItems()) before[i->windowID] = i->backgroundFrame().get();
        model.refresh();
        const bool renewed = waitUntil(
            [&] {
                const auto& items = model.appScreenItems();
                return items.size() == 5 && std::all_of(items.begin(), items.end(), [&](const auto& i) {
                           return i->backgroundFrame() && i->backgroundFrame().get() != before[i->windowID];
                       });
            },
            5000);
        // The display capturer's last frames and the replaced tiles come
        // back: the shown ones stay out.
        return renewed && waitUntil([&] { return tiles->outstandingCount() == 5; }, 5000);
    };
    // The shown tiles, the next ones, and a second display frame's.
    const std::size_t inUseAtMost = 2 * 5 + 1;
    {
        AppScreenViewModel model(x.name(), tiles);
        for (int round = 0; round < 8; ++round) {
            ASSERT_TRUE(pass(model)) << round;
            EXPECT_LE(tiles->allocationCount(), inUseAtMost) << round;
        }
        for (const auto& i : model.appScreenItems()) {
            ASSERT_TRUE(i->backgroundFrame()->pixelBuffer()) << "a tile of the pool";
            EXPECT_LE(i->backgroundFrame()->height(), 106);
        }
        EXPECT_EQ(tiles->outstandingCount(), 5u);
    }
    EXPECT_TRUE(waitUntil([&] { return tiles->outstandingCount() == 0; }, 5000)) << tiles->outstandingCount();
    AppScreenViewModel next(x.name(), tiles);
    for (int round = 0; round < 2; ++round) ASSERT_TRUE(pass(next));
    EXPECT_LE(tiles->allocationCount(), inUseAtMost);
}

TEST_F(AppScreenModelTest, AModelClosedAtItsFirstDisplayFrameLeavesNothingRunning) {
    for (int i = 0; i < 6; ++i) x.createWindow({20 + 60 * i, 20, 400, 300, 0x101010u * (i + 1), "App"});
    for (int round = 0; round < 5; ++round) {
        std::weak_ptr<JqvVideoCapturer> capturer;
        {
            auto model = std::make_unique<AppScreenViewModel>(x.name());
            model->refresh();
            ASSERT_TRUE(waitUntil([&] { return item(*model, 666666) != nullptr; }, 5000));
            capturer = model->displayCapturer();
            // Gone at once, with window pictures and display frames still on their way.
        }
        // The capturer stops and goes; nothing reaches the dead model meanwhile.
        EXPECT_TRUE(waitUntil([&] { return capturer.expired(); }, 5000)) << round;
        QTest::qWait(100);
    }
}

}  // namespace
}  // namespace velorin::testing
