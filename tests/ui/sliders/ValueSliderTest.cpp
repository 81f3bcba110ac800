// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QString>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/sliders/HorizontalValueSliderStyle.h"
#include "ui/sliders/ValueSlider.h"
#include "ui/sliders/VerticalValueSliderStyle.h"

using namespace velorin::ui;
using namespace velorin::testing;

namespace {

// A 200 x 44 slider over 0...100 step 1 that logs its callbacks and writes in
// one list: "true" / "false" for onEditingChanged, the number for a write.
struct LoggedSlider {
    // The number the binding reads and writes, standing in the role of the slider's owner. Tests
    // read it directly to see what was written.
    double value;
    std::vector<std::string> log;
    // Records, for each end of editing, whether the drag offset was still set at that moment.
    // Checking after the release could not show this order.
    std::vector<bool> offsetSetAtEnd;
    // Declared last, so it is destroyed first, while the value and the logs its callbacks use
    // still exist. Those callbacks hold this object's address, so it must not be moved.
    std::unique_ptr<ValueSlider> slider;

    explicit LoggedSlider(double start, AnyValueSliderStyle style = nullptr, QSize size = {200, 44}) : value(start) {
        slider = std::make_unique<ValueSlider>(
            Binding<double>{[this] { return value; },
                            [this](const double& v) {
                                // The value is stored before it is logged, so the last number in
                                // the log matches the stored value.
                                value = v;
                                log.push_back(QString::number(v).toStdString());
                            }},
            Bounds{0, 100}, 1.0, [this](bool editing) {
                log.push_back(editing ? "true" : "false");
                // Reads the slider through the pointer that is assigned only after construction,
                // which is fine because editing ends in answer to later events.
                if (!editing) offsetSetAtEnd.push_back(slider->dragOffset().has_value());
            });
        // A null style leaves the slider with its default one.
        if (style) setValueSliderStyle(slider.get(), style);
        slider->resize(size);
    }

    // Asks the style for the centre, so tests press where the thumb is really drawn. It works for
    // axis styles only, since another style would make the cast null, and x is useful only for
    // horizontal sliders.
    double thumbX() const {
        auto style = std::dynamic_pointer_cast<const AxisValueSliderStyle>(slider->style());
        return style->thumbCentre(value, slider->configuration(), QSizeF(slider->size())).x();
    }
};

using Log = std::vector<std::string>;

// The default sizes with presses on the track switched on. The default style leaves such presses
// alone.
AnyValueSliderStyle interactive() {
    return std::make_shared<HorizontalValueSliderStyle>(nullptr, nullptr, defaultThumbSize,
                                                        defaultThumbInteractiveSize,
                                                        ValueSliderOptions::interactiveTrack);
}

}  // namespace

TEST(ValueSliderTest, StillPressOffCentreRewritesTheSnappedValue) {
    LoggedSlider s(57.6);
    const double centre = s.thumbX();
    // 57.6 is off the grid of step 1 and is drawn unsnapped: 13.5 + 0.576 * 173 = 113.148.
    EXPECT_NEAR(centre, 113.148, 1e-9);
    mousePress(s.slider.get(), {centre + 5, 22});
    ASSERT_TRUE(s.slider->dragOffset().has_value());
    // The offset is taken from the centre before the write. Measured from the new centre of 58, at
    // 113.84, it would be about 4.31.
    EXPECT_NEAR(*s.slider->dragOffset(), 5, 1e-9);
    mouseRelease(s.slider.get(), {centre + 5, 22});
    // The press alone writes: the position less the offset is the old centre, 57.6, which snaps to
    // 58. The release adds just the closing false.
    EXPECT_EQ(s.log, (Log{"true", "58", "false"}));
    EXPECT_FALSE(s.slider->dragOffset().has_value());
    EXPECT_EQ(s.offsetSetAtEnd, std::vector<bool>{false}) << "onEditingChanged(false) sees the offset cleared";
}

TEST(ValueSliderTest, DragKeepsTheGrabPointAndStopsAtBothBounds) {
    LoggedSlider s(50);
    const double grab = 4;
    // Grabbing 4 points right of the centre makes a thumb that jumps to the pointer show up as an
    // error of 4, well over the tolerance.
    const double x0 = s.thumbX() + grab;
    mousePress(s.slider.get(), {x0, 30});
    for (double x = x0; x <= x0 + 60; x += 7) {
        mouseMove(s.slider.get(), {x, 30});
        // One step of the grid is 1.73 points: the centre stays within half of it.
        EXPECT_NEAR(s.thumbX(), x - grab, 0.87) << x;
    }
    // Far outside the widget, to show that the drag goes on there and that the value stops at the
    // bound.
    mouseMove(s.slider.get(), {900, 30});
    EXPECT_EQ(s.value, 100);
    EXPECT_DOUBLE_EQ(s.thumbX(), 186.5);
    mouseMove(s.slider.get(), {-900, 30});
    EXPECT_EQ(s.value, 0);
    EXPECT_DOUBLE_EQ(s.thumbX(), 13.5);
    mouseRelease(s.slider.get(), {-900, 30});
    // The log is a run of pairs, true and a number, closed by a single false, so its length is odd
    // and the loop below leaves the last entry out.
    EXPECT_EQ(s.log.front(), "true");
    EXPECT_EQ(s.log.back(), "false");
    // Every change event calls true, then writes.
    for (std::size_t i = 0; i + 1 < s.log.size(); i += 2) EXPECT_EQ(s.log[i], "true") << i;
}

TEST(ValueSliderTest, InteractiveTrackTakesPressesOnItsOwnFrameOnly) {
    LoggedSlider s(20, interactive());
    // At 20 the thumb is centred at 48.1, so 113.5 is clear of it and the press lands on the
    // track. It gives (113.5 - 13.5) / 173, or 57.8, which snaps to 58.
    mousePress(s.slider.get(), {113.5, 22});
    EXPECT_FALSE(s.slider->dragOffset().has_value()) << "a track drag keeps no offset";
    mouseRelease(s.slider.get(), {113.5, 22});
    EXPECT_EQ(s.log, (Log{"true", "58", "false"}));

    // 3 above the groove (20.5 ... 23.5): nothing.
    s.log.clear();
    // The thumb now sits at 113.84 and reaches to about 127, so x 160 misses it too, and only the
    // track could take the press.
    mousePress(s.slider.get(), {160, 17.5});
    mouseRelease(s.slider.get(), {160, 17.5});
    EXPECT_TRUE(s.log.empty());

    LoggedSlider plain(20);
    mousePress(plain.slider.get(), {113.5, 22});
    mouseRelease(plain.slider.get(), {113.5, 22});
    EXPECT_TRUE(plain.log.empty()) << "without interactiveTrack the track takes no press";
}

TEST(ValueSliderTest, DragEndedWithoutReleaseEndsAsARelease) {
    LoggedSlider s(50);
    const double x0 = s.thumbX() + 6;
    mousePress(s.slider.get(), {x0, 22});
    mouseMove(s.slider.get(), {x0 + 20, 22});
    // The release went elsewhere: the next move has no button.
    mouseMove(s.slider.get(), {x0 + 30, 22}, Qt::NoButton);
    // A move without a button counts as the end of the drag, so the owner still gets its closing
    // false.
    EXPECT_EQ(s.log.back(), "false");
    EXPECT_FALSE(s.slider->dragOffset().has_value());

    // Grab lost and hidden while dragging.
    for (int way = 0; way < 2; ++way) {
        // A widget that is not visible gets no hide event, so it has to be shown before the second
        // way can test hiding.
        s.slider->show();
        s.log.clear();
        // Looked up anew on each round, because the previous drag has moved the thumb.
        const double x = s.thumbX();
        mousePress(s.slider.get(), {x, 22});
        mouseMove(s.slider.get(), {x + 10, 22});
        if (way == 0) {
            // Qt sends this event to a widget that loses the mouse grab. Here it is sent by hand
            // in the middle of a drag.
            QEvent ungrab(QEvent::UngrabMouse);
            QApplication::sendEvent(s.slider.get(), &ungrab);
        } else {
            s.slider->hide();
        }
        EXPECT_EQ(s.log.back(), "false") << way;
        EXPECT_FALSE(s.slider->dragOffset().has_value()) << way;
        // The tracking state has to end along with the offset, or the next press would start on
        // top of an unfinished drag.
        EXPECT_FALSE(s.slider->isTracking()) << way;
    }
    // A new press starts clean: a still press leaves the thumb where it was.
    s.log.clear();
    // This value was written by a drag, so it is already on the grid, and rewriting it in a still
    // press cannot change it.
    const double before = s.value;
    const double x = s.thumbX();
    mousePress(s.slider.get(), {x + 3, 22});
    mouseRelease(s.slider.get(), {x + 3, 22});
    EXPECT_EQ(s.value, before);
}

TEST(ValueSliderTest, PixelsOfTheDefaultSlider) {
    LoggedSlider s(58);
    const QImage image = grabImage(s.slider.get());
    const QColor accent = QD_Color::qd_brand();
    const QColor white(255, 255, 255);
    // The groove: the secondary colour at 0.25 over the window colour.
    const QColor window = s.slider->palette().color(QPalette::Window);
    const QColor secondary = s.slider->palette().color(QPalette::PlaceholderText);
    // A blend at 0.25: one part secondary colour and three parts window colour, divided by 4.
    const QColor groove((secondary.red() + 3 * window.red()) / 4, (secondary.green() + 3 * window.green()) / 4,
                        (secondary.blue() + 3 * window.blue()) / 4);
    EXPECT_TRUE(near(pixel(image, {2, 22}), accent));
    // The thumb is centred at 113.84 and 27 wide, so it covers about 100.3 to 127.3. Pixel 95 is
    // the fill just left of it, and 140 is the bare groove to its right.
    EXPECT_TRUE(near(pixel(image, {95, 22}), accent));
    EXPECT_TRUE(near(pixel(image, {113, 22}), white)) << "the thumb's centre at 113.84";
    EXPECT_TRUE(near(pixel(image, {140, 22}), groove, 3));
    EXPECT_TRUE(near(pixel(image, {197, 22}), groove, 3));
    EXPECT_TRUE(near(pixel(image, {150, 10}), window)) << "nothing above the groove";
}

TEST(ValueSliderTest, IntegerSliderDrawsAValueOutsideItsBoundsPastTheEnd) {
    int setting = 100;
    ValueSlider slider(Binding<int>{[&] { return setting; }, [&](const int& v) { setting = v; }}, {0, 100}, 1);
    slider.resize(200, 44);
    // At 100 the centre is 186.5, so pixel 186 is thumb white. This fixes the place that must lose
    // the thumb further down.
    EXPECT_TRUE(near(pixel(grabImage(&slider), {186, 22}), QColor(255, 255, 255)));
    // Only the owner's variable changes. The slider reads through the binding again, so it sees
    // 150 without being told.
    setting = 150;
    EXPECT_EQ(slider.configuration().value.get(), 150) << "read unclamped";
    // The centre is now 13.5 + 1.5 * 173 = 273, beyond the width of 200.
    EXPECT_FALSE(near(pixel(grabImage(&slider), {186, 22}), QColor(255, 255, 255), 30));
    // A drag writes whole numbers inside the bounds again.
    mousePress(&slider, {190, 22});
    mouseRelease(&slider, {190, 22});
    EXPECT_EQ(setting, 150) << "the thumb is out of reach";
}

TEST(ValueSliderTest, FloatingSliderShowsAnOutsideValueAtTheNearerEndAndFloatWrites) {
    float setting = 140.f;
    std::vector<float> writes;
    ValueSlider slider(Binding<float>{[&] { return setting; },
                                      [&](const float& v) {
                                          setting = v;
                                          writes.push_back(v);
                                      }},
                       {0.f, 100.f}, 0.5f);
    slider.resize(200, 44);
    // Unlike the integer slider, the floating one clamps on reading: 140 is shown as 100, while
    // the owner's number stays as it is.
    EXPECT_EQ(slider.configuration().value.get(), 100);
    EXPECT_TRUE(writes.empty()) << "reading writes nothing back";
    // Works because the clamped thumb is drawn at the upper end, where it can be grabbed at its
    // centre.
    mousePress(&slider, {186.5, 22});
    // (100 - 13.5) / 173 is 0.5, so the value becomes 50.
    mouseMove(&slider, {100, 22});
    mouseRelease(&slider, {100, 22});
    ASSERT_FALSE(writes.empty());
    EXPECT_NEAR(setting, 50, 0.5);
}

enum class Length { px, pt, cm };

TEST(ValueSliderTest, MeasurementSliderReadsTheNumberAndWritesInTheValuesOwnUnit) {
    using M = Measurement<Length>;
    M setting{150, Length::px};
    std::vector<M> writes;
    // Value, bounds and step deliberately use three different units, so any conversion between
    // them would show in the numbers below.
    ValueSlider slider(Binding<M>{[&] { return setting; },
                                  [&](const M& v) {
                                      setting = v;
                                      writes.push_back(v);
                                  }},
                       {M{0, Length::pt}, M{100, Length::cm}}, M{1, Length::cm});
    setValueSliderStyle(&slider, interactive());
    slider.resize(200, 44);
    // Bounds and step are their bare numbers, whatever their units.
    EXPECT_EQ(slider.configuration().bounds, (Bounds{0, 100}));
    EXPECT_EQ(slider.configuration().step, 1);
    EXPECT_EQ(slider.configuration().value.get(), 150) << "read unclamped";
    EXPECT_TRUE(writes.empty()) << "reading writes nothing back";
    EXPECT_FALSE(near(pixel(grabImage(&slider), {186, 22}), QColor(255, 255, 255), 30))
        << "the thumb is drawn past the end";

    // The thumb of 150 lies past the right end, so this press is taken by the track. The write
    // carries px, the unit of the value being replaced, not that of a bound.
    mousePress(&slider, {113.5, 22});
    mouseRelease(&slider, {113.5, 22});
    EXPECT_EQ(writes, (std::vector<M>{{58, Length::px}})) << "the worked example, in the value's unit";

    // The owner's value changes unit: the next write follows it, unconverted.
    setting = {58, Length::cm};
    writes.clear();
    // Right of the last centre, 186.5, the raw value is 107.2 and is clamped to 100. The move then
    // runs to the other bound in the same drag.
    mousePress(&slider, {199, 22});
    mouseMove(&slider, {-900, 22});
    mouseRelease(&slider, {-900, 22});
    EXPECT_EQ(writes, (std::vector<M>{{100, Length::cm}, {0, Length::cm}})) << "stops at both bounds";
}

TEST(ValueSliderTest, MeasurementSliderWritesOnlyTheStepGridInsideTheBounds) {
    using M = Measurement<Length>;
    struct Case {
        M lower, upper, step;
        std::set<double> written;
    };
    // In the second row the bounds -3 and 3 are not on the grid of 2.5. Even a press at the edge,
    // x 0, gives about -3.47, which snaps to -2.5, so neither bound is written. In the first row 1
    // comes from a track press left of 13.5, which snaps to 0 and is clamped. Step 0 has no grid
    // and gives the lower bound.
    const Case cases[] = {
        {{1, Length::px}, {10, Length::px}, {2, Length::px}, {1, 2, 4, 6, 8, 10}},
        {{-3, Length::px}, {3, Length::px}, {2.5, Length::px}, {-2.5, 0, 2.5}},
        {{1, Length::px}, {10, Length::px}, {0, Length::px}, {1}},
        {{0.25, Length::pt}, {0.75, Length::cm}, {0.25, Length::px}, {0.25, 0.5, 0.75}},
    };
    for (const Case& c : cases) {
        // The value is in px even where the bounds are in pt and cm, so the unit check inside the
        // binding can tell them apart.
        M setting{c.lower.value, Length::px};
        std::set<double> written;
        ValueSlider slider(Binding<M>{[&] { return setting; },
                                      [&](const M& v) {
                                          setting = v;
                                          written.insert(v.value);
                                          EXPECT_EQ(v.unit, Length::px);
                                      }},
                           {c.lower, c.upper}, c.step);
        setValueSliderStyle(&slider, interactive());
        slider.resize(200, 44);
        // Starts and ends 20 points outside the widget. The expected sets also show that those
        // presses write nothing of their own.
        for (double x = -20; x <= 220; x += 0.5) {
            // Each press is released at once, so the next position begins a new drag instead of
            // moving the old one.
            mousePress(&slider, {x, 22});
            mouseRelease(&slider, {x, 22});
        }
        EXPECT_EQ(written, c.written) << c.lower.value << "..." << c.upper.value << " step " << c.step.value;
    }
}

TEST(ValueSliderTest, MinimumSizeComesFromTheStyle) {
    LoggedSlider horizontal(50);
    EXPECT_EQ(horizontal.slider->minimumSizeHint().height(), 44);

    QWidget box;
    auto* layout = new QHBoxLayout(&box);
    layout->setContentsMargins(0, 0, 0, 0);
    double value = 0.5;
    auto* vertical = new ValueSlider(Binding<double>{[&] { return value; }, [&](const double& v) { value = v; }},
                                     {0, 1}, 0.1);
    setValueSliderStyle(vertical, std::make_shared<VerticalValueSliderStyle>());
    layout->addWidget(vertical);
    // Much narrower than the 44 the style asks for, so the layout has to choose between the box
    // and the slider's minimum.
    box.resize(10, 200);
    // Runs the layout at once. Without it the widths would be settled only later, by events that
    // this test does not wait for.
    layout->activate();
    EXPECT_EQ(vertical->minimumSizeHint().width(), 44);
    EXPECT_GE(vertical->width(), 44);
}

TEST(ValueSliderTest, VerticalDragsCountFromTheBottom) {
    LoggedSlider s(58, std::make_shared<VerticalValueSliderStyle>(nullptr, nullptr, defaultThumbSize,
                                                                  defaultThumbInteractiveSize,
                                                                  ValueSliderOptions::interactiveTrack),
                   {44, 200});
    mousePress(s.slider.get(), {22, 90});
    // The centre of 58 is at y 200 - 113.84 = 86.16, and the press is at 90.
    EXPECT_NEAR(s.slider->dragOffset().value_or(0), 3.84, 1e-9);
    // The centre goes to y 70 - 3.84 = 66.16, or 133.84 from the bottom. That is (133.84 - 13.5) /
    // 173, about 69.6, which snaps to 70.
    mouseMove(s.slider.get(), {22, 70});
    mouseRelease(s.slider.get(), {22, 70});
    EXPECT_EQ(s.log, (Log{"true", "58", "true", "70", "false"}));
    s.log.clear();
    // At 70 the thumb is centred at y 65.4, so this press lands on the track above it. From the
    // bottom it is 186.5, the end of the travel, hence 100.
    mousePress(s.slider.get(), {22, 13.5});
    mouseRelease(s.slider.get(), {22, 13.5});
    EXPECT_EQ(s.log, (Log{"true", "100", "false"})) << "a track press at the top";
}
