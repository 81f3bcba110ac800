// SPDX-License-Identifier: GPL-3.0-or-later
// The on/off switch: its two looks, a click, a state set by its owner and the
// slide between them.
#include <gtest/gtest.h>

#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTest>

#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/Animation.h"
#include "ui/base/QD_Color.h"
#include "ui/widgets/ToggleSwitch.h"

using velorin::testing::grabImage;
using velorin::testing::near;
using velorin::testing::pixel;
using velorin::testing::waitUntil;
using velorin::ui::QD_Color;
using velorin::ui::ToggleSwitch;

namespace {

// The knob's centre (track centre 18.5, 9 plus the offset) is white; the
// track shows its colour 4 points in from the end the knob has left.
void expectLook(ToggleSwitch& toggle, bool on) {
    const QImage image = grabImage(&toggle);
    ASSERT_EQ(image.size(), QSize(37, 18));
    const int knobX = on ? 27 : 9;
    const int bareX = on ? 5 : 31;
    EXPECT_TRUE(near(pixel(image, {knobX, 9}), QD_Color::qd_white(), 4)) << "knob at " << knobX;
    const QColor track = on ? QD_Color::qd_brand() : QD_Color::qd_white_3();
    EXPECT_TRUE(near(pixel(image, {bareX, 9}), track, 4)) << pixel(image, {bareX, 9}).name().toStdString();
    // The knob is 12 points across: 7 points beside its centre is track again.
    EXPECT_TRUE(near(pixel(image, {knobX + (on ? -8 : 8), 9}), track, 4));
    // Round ends: the corner shows what is behind the switch.
    EXPECT_FALSE(near(pixel(image, {0, 0}), track, 30));
}

TEST(ToggleSwitchTest, ClickFlipsTheStateAndTheLook) {
    ToggleSwitch toggle;
    EXPECT_EQ(toggle.size(), QSize(37, 18));
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_DOUBLE_EQ(toggle.knobOffset(), -9);
    expectLook(toggle, false);

    QSignalSpy toggled(&toggle, &ToggleSwitch::toggled);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(18, 9));
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    EXPECT_DOUBLE_EQ(toggle.knobOffset(), 9);
    EXPECT_EQ(toggle.trackColor(), QD_Color::qd_brand());
    expectLook(toggle, true);

    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(toggle.trackColor(), QD_Color::qd_white_3());
    expectLook(toggle, false);
}

TEST(ToggleSwitchTest, OwnerSetsTheStateWithoutSignalsAndTheKnobStillMoves) {
    ToggleSwitch toggle;
    QSignalSpy toggled(&toggle, &ToggleSwitch::toggled);
    {
        const QSignalBlocker quiet(toggle);
        toggle.setChecked(true);
    }
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_DOUBLE_EQ(toggle.knobOffset(), 9);
    expectLook(toggle, true);
}

TEST(ToggleSwitchTest, KnobSlidesWithTheEaseInOutAndTurnsRoundMidway) {
    velorin::ui::setAnimationsEnabled(true);
    ToggleSwitch toggle;
    toggle.setChecked(true);  // not on screen yet: at once
    EXPECT_FALSE(toggle.isSliding());
    EXPECT_DOUBLE_EQ(toggle.knobOffset(), 9);
    toggle.setChecked(false);
    toggle.show();
    toggle.setChecked(true);
    EXPECT_TRUE(toggle.isSliding());
    EXPECT_LT(toggle.knobOffset(), 9);  // it starts from the off end
    std::vector<double> seen;
    ASSERT_TRUE(waitUntil([&] {
        seen.push_back(toggle.knobOffset());
        return !toggle.isSliding();
    }, 5000));
    EXPECT_DOUBLE_EQ(toggle.knobOffset(), 9);
    EXPECT_EQ(toggle.trackColor(), QD_Color::qd_brand());
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);  // one way only

    // Flipped back while sliding, it heads for the off end from where it is.
    toggle.setChecked(false);
    ASSERT_TRUE(waitUntil([&] { return toggle.knobOffset() < 9; }, 5000));
    toggle.setChecked(true);
    ASSERT_TRUE(waitUntil([&] { return !toggle.isSliding(); }, 5000));
    EXPECT_DOUBLE_EQ(toggle.knobOffset(), 9);
    velorin::ui::setAnimationsEnabled(false);
}

}  // namespace
