// SPDX-License-Identifier: GPL-3.0-or-later
// The brand settings over a real settings database: how each stored text
// loads, what every load announces, the zoom factor and the overlay size.
#include <gtest/gtest.h>

#include <limits>

#include "core/ConfigDb.h"
#include "home/BrandConfig.h"
#include "platform/dispatch/Queue.h"
#include "support/TempHome.h"

namespace velorin {
namespace {

// Gives each test its own temporary directory and settings database, so rows stored by one test
// are not seen by another.
class BrandConfigLoad : public ::testing::Test {
protected:
    // The fixture's members are built before SetUp runs, so the database is already open when this
    // call is made.
    void SetUp() override { dispatch::setMainThread(); }
    test::TempHome home;
    // Must stay declared after home: its path comes from home.path(), and reverse destruction lets
    // the database go before the directory does.
    ConfigDb db{home.path() + "/settings.sqlite3"};
};

// Each row stores at most one key, so the other three settings must come out as their defaults:
// closed, 100, 50 and leftup. Words match by exact case. Numbers must be a whole decimal integer
// with at most one sign and no leading blank; anything else gives the default, as does overflow:
// 9223372036854775807 loads, one more gives 50.
TEST_F(BrandConfigLoad, EachStoredTextLoadsAsTheSettingsSay) {
    struct Case {
        const char* key;
        std::optional<std::string> text;  // none: no row
        bool opened;
        int64_t transparency, zoom;
        BrandPosition position;
    } cases[] = {
        {"BrandOpen", "open", true, 100, 50, BrandPosition::leftup},
        {"BrandOpen", "Open", false, 100, 50, BrandPosition::leftup},
        {"BrandOpen", "close", false, 100, 50, BrandPosition::leftup},
        {"BrandTransparency", "", false, 100, 50, BrandPosition::leftup},
        {"BrandTransparency", "abc", false, 100, 50, BrandPosition::leftup},
        {"BrandTransparency", "1.5", false, 100, 50, BrandPosition::leftup},
        {"BrandTransparency", " 5", false, 100, 50, BrandPosition::leftup},
        {"BrandTransparency", "-5", false, -5, 50, BrandPosition::leftup},
        {"BrandTransparency", "+7", false, 7, 50, BrandPosition::leftup},
        {"BrandTransparency", "+-7", false, 100, 50, BrandPosition::leftup},
        {"BrandTransparency", "-", false, 100, 50, BrandPosition::leftup},
        {"BrandZoom", "75", false, 100, 75, BrandPosition::leftup},
        {"BrandZoom", "2000000000", false, 100, 2000000000, BrandPosition::leftup},
        {"BrandZoom", "9223372036854775807", false, 100, std::numeric_limits<int64_t>::max(), BrandPosition::leftup},
        {"BrandZoom", "9223372036854775808", false, 100, 50, BrandPosition::leftup},
        {"BrandPosition", "rightdown", false, 100, 50, BrandPosition::rightdown},
        {"BrandPosition", "leftdown", false, 100, 50, BrandPosition::leftdown},
        {"BrandPosition", "rightup", false, 100, 50, BrandPosition::rightup},
        {"BrandPosition", "LeftDown", false, 100, 50, BrandPosition::leftup},
        {"BrandPosition", "middle", false, 100, 50, BrandPosition::leftup},
        {"BrandPosition", std::nullopt, false, 100, 50, BrandPosition::leftup},
    };
    for (const auto& c : cases) {
        // All rows share one database, so every key is cleared first. Otherwise the final row,
        // which stores nothing, would still find "middle" from the row before it.
        for (const char* key : {"BrandOpen", "BrandTransparency", "BrandZoom", "BrandPosition"}) db.deleteKey(key);
        if (c.text) db.set(c.key, *c.text);
        BrandConfig config;
        // Earlier values that a load must replace.
        config.setBrandOpened(true);
        // 1 and 2 are expected by no row, so a load that skipped either number would fail here.
        config.setTransparencyValue(1);
        config.setBrandZoomValue(2);
        config.setPosition(BrandPosition::rightup);
        config.load(db);
        // Keeps a missing row, shown as (none), apart from a stored empty text in failure
        // messages.
        const std::string what = std::string(c.key) + "=" + c.text.value_or("(none)");
        EXPECT_EQ(config.brandOpened(), c.opened) << what;
        EXPECT_EQ(config.transparencyValue(), c.transparency) << what;
        EXPECT_EQ(config.brandZoomValue(), c.zoom) << what;
        EXPECT_EQ(config.position(), c.position) << what;
    }
}

// The path differs from the other four settings: without a row it is neither reset nor announced.
TEST_F(BrandConfigLoad, ThePathOnlyWhenItsRowExistsAndEveryLoadAnnounces) {
    BrandConfig config;
    int opened = 0, transparency = 0, zoom = 0, position = 0, path = 0;
    QObject::connect(&config, &BrandConfig::brandOpenedChanged, [&] { ++opened; });
    QObject::connect(&config, &BrandConfig::transparencyValueChanged, [&] { ++transparency; });
    QObject::connect(&config, &BrandConfig::brandZoomValueChanged, [&] { ++zoom; });
    QObject::connect(&config, &BrandConfig::positionChanged, [&] { ++position; });
    QObject::connect(&config, &BrandConfig::brandFilePathChanged, [&] { ++path; });
    config.load(db);  // no rows: the defaults, each announced
    EXPECT_FALSE(config.brandFilePath());
    EXPECT_EQ(config.transparencyValue(), 100);
    EXPECT_EQ(config.brandZoomValue(), 50);
    db.set("BrandFilePath", "/somewhere/logo.png");
    config.load(db);
    EXPECT_EQ(config.brandFilePath(), std::optional<std::string>("/somewhere/logo.png"));
    db.deleteKey("BrandFilePath");
    config.load(db);  // no row: the earlier path stays
    EXPECT_EQ(config.brandFilePath(), std::optional<std::string>("/somewhere/logo.png"));
    // Three loads ran and these four keys never had a row, so the signals fire even when a load
    // changes no value.
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(transparency, 3);
    EXPECT_EQ(zoom, 3);
    EXPECT_EQ(position, 3);
    // Only the second of the three loads found a path row.
    EXPECT_EQ(path, 1);
}

// Up to zoom 50 the expected factor is 0.5 + zoom / 100, and above it 1 + (zoom - 50) * 0.04, so
// 25 gives 0.75 and 75 gives 2. Both halves meet at 1.0.
TEST(BrandConfigSize, ZoomFactorsAndOverlaySizes) {
    const std::pair<int64_t, float> factors[] = {{0, 0.5f},   {25, 0.75f}, {50, 1.0f},
                                                 {51, 1.04f}, {75, 2.0f},  {100, 3.0f}};
    BrandConfig config;
    // A new config starts at zoom 50, so its factor is 1 before anything is set.
    EXPECT_FLOAT_EQ(config.zoomFactor(), 1.0f);
    for (const auto& [zoom, factor] : factors) {
        config.setBrandZoomValue(zoom);
        EXPECT_FLOAT_EQ(config.zoomFactor(), factor) << zoom;
    }
    // An image wider than 160 is first brought to width 160 in proportion, a narrower one keeps
    // its size, then the factor applies and fractions are dropped: 1920x1080 at zoom 25 becomes
    // 160x90, then 120x67.5, so 120x67. The 184x69 row expects 59 although the exact height is 60,
    // so it is sensitive to how the floating-point steps are ordered.
    struct SizeCase {
        int64_t width, height, zoom;
        std::array<int64_t, 2> size;
    } cases[] = {
        {320, 240, 50, {160, 120}},
        {320, 240, 100, {480, 360}},
        {320, 240, 0, {80, 60}},
        {1920, 1080, 25, {120, 67}},
        {1000, 333, 100, {480, 159}},
        {161, 100, 50, {160, 99}},
        {100, 33, 75, {200, 66}},
        {160, 90, 50, {160, 90}},
        {184, 69, 50, {160, 59}},
        {400, 200, 50, {160, 80}},
        {100, 50, 100, {300, 150}},
        {150, 101, 75, {300, 202}},
        {0, 200, 50, {-1, -1}},
        {400, 0, 50, {-1, -1}},
        // A zoom from an edited settings file: the product stays in range or saturates.
        {400, 200, 2000000000, {12800000000, 6400000000}},
        {400,
         200,
         std::numeric_limits<int64_t>::max(),
         {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()}},
    };
    for (const auto& c : cases) {
        BrandConfig sized;
        sized.setBrandZoomValue(c.zoom);
        EXPECT_EQ(sized.overlaySize(c.width, c.height, true), c.size) << c.width << "x" << c.height << " @" << c.zoom;
        // Holds for the {-1, -1} rows too: the width is recorded even when no size can be given.
        EXPECT_EQ(sized.imageWidth, c.width);
    }
    BrandConfig fresh;
    EXPECT_EQ(fresh.overlaySize(0, 0, false), (std::array<int64_t, 2>{-1, -1}));
    // A zero height yields no size, yet the next check finds the 640 stored.
    EXPECT_EQ(fresh.overlaySize(640, 0, true), (std::array<int64_t, 2>{-1, -1}));
    EXPECT_EQ(fresh.imageWidth, 640);
    // Both dimensions are usable here, so the false argument alone is enough to give {-1, -1}.
    EXPECT_EQ(fresh.overlaySize(1, 1, false), (std::array<int64_t, 2>{-1, -1}));
}

}  // namespace
}  // namespace velorin
