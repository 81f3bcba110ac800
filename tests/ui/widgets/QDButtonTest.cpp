// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QPainter>

#include <utility>
#include <vector>

#include "tests/ui/support/UiTestSupport.h"
#include "ui/widgets/QDButton.h"

using velorin::ui::QDButton;
using namespace velorin::testing;

namespace {

using Flags = std::pair<bool, bool>;  // hovered, pressed

// Counts the actions run and records each reported pair of flags in order, so a test can compare
// the whole sequence, including calls that should not have happened.
struct LoggedButton {
    int actions = 0;
    std::vector<Flags> log;
    // Declared after actions and log, so it is destroyed before them and its callbacks never
    // outlive what they write to.
    QDButton button{[this] { ++actions; }};

    LoggedButton() {
        button.resize(44, 44);
        button.show();
        button.setOnStateChange([this](bool hovered, bool pressed) { log.emplace_back(hovered, pressed); });
        log.clear();  // the call made at once with the starting flags
    }
};

TEST(QDButtonTest, FlagsStartFalseAndFollowEnterPressLeaveWhileHeldAndReleaseOutside) {
    LoggedButton b;
    EXPECT_FALSE(b.button.hovered());
    EXPECT_FALSE(b.button.pressed());

    mouseEnter(&b.button, {10, 10});
    mousePress(&b.button, {10, 10});
    // The pointer leaves with the button held: Qt sends moves, no Leave.
    mouseMove(&b.button, {60, 10});
    mouseMove(&b.button, {70, 12});
    mouseRelease(&b.button, {70, 12});
    // Qt's held-back Leave arrives after the release.
    mouseLeave(&b.button);

    // The button is 44 wide, so the move to x = 60 clears hovered while pressed stays. The move to
    // x = 70 and the late leave change no flag and must add no entry.
    const std::vector<Flags> expected = {{true, false}, {true, true}, {false, true}, {false, false}};
    EXPECT_EQ(b.log, expected);
    EXPECT_EQ(b.actions, 0) << "a release outside the button is no click";
}

TEST(QDButtonTest, AClickRunsTheActionOnceAndComingBackWhileHeldHoversAgain) {
    LoggedButton b;
    mouseEnter(&b.button, {10, 10});
    mousePress(&b.button, {10, 10});
    mouseMove(&b.button, {60, 10});
    mouseMove(&b.button, {20, 20});
    mouseRelease(&b.button, {20, 20});
    EXPECT_EQ(b.actions, 1);
    // Leaving to x = 60 gives {false, true} and returning to x = 20 gives {true, true}. The
    // release inside clears only pressed, so the last entry is still hovered.
    const std::vector<Flags> expected = {{true, false}, {true, true}, {false, true}, {true, true}, {true, false}};
    EXPECT_EQ(b.log, expected);

    mousePress(&b.button, {5, 5});
    mouseRelease(&b.button, {5, 5});
    EXPECT_EQ(b.actions, 2);
    mousePress(&b.button, {5, 5}, Qt::RightButton);
    mouseRelease(&b.button, {5, 5}, Qt::RightButton);
    EXPECT_EQ(b.actions, 2) << "only the left button clicks";
    EXPECT_FALSE(b.button.pressed());
}

TEST(QDButtonTest, ThePainterDrawsTheFlagsAndHidingClearsThem) {
    QDButton button([] {}, [](QPainter& p, const QRect& r, bool hovered, bool pressed) {
        // Pressed is tested first because both flags are set while the button is held under the
        // pointer; red must then win over green.
        p.fillRect(r, pressed ? Qt::red : hovered ? Qt::green : Qt::blue);
    });
    button.resize(20, 20);
    button.show();
    EXPECT_TRUE(near(pixel(grabImage(&button), {10, 10}), Qt::blue));
    mouseEnter(&button, {10, 10});
    EXPECT_TRUE(near(pixel(grabImage(&button), {10, 10}), Qt::green));
    mousePress(&button, {10, 10});
    EXPECT_TRUE(near(pixel(grabImage(&button), {10, 10}), Qt::red));
    mouseRelease(&button, {10, 10});
    // The release happened inside and no leave follows, so hovered has to be cleared by hiding
    // alone.
    button.hide();
    EXPECT_FALSE(button.hovered());
    EXPECT_FALSE(button.pressed());
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
}

}  // namespace
