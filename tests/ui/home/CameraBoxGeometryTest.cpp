// SPDX-License-Identifier: GPL-3.0-or-later
// The camera box's move and resize rules on their own: thresholds, the
// refused moves, the resize table with its corners, and the cap that keeps
// the derived side inside the canvas.
#include <gtest/gtest.h>

#include "ui/home/CameraBoxGeometry.h"

using namespace velorin;
using namespace velorin::ui;

namespace {

BoxGeometry box(double w, double h, Size offset, double vw = 788, double vh = 458) {
    return {w, h, offset, vw, vh, 160, 90};
}

// The state after applying the writes, and the writes' fields in order.
struct Applied {
    double width, height;
    Size offset;
    std::vector<BoxWrite::Field> order;
};
Applied applied(BoxGeometry g, const BoxWrites& writes) {
    Applied a{g.width, g.height, g.offset, {}};
    for (const auto& w : writes) {
        a.order.push_back(w.field);
        if (w.field == BoxWrite::Field::width) a.width = w.value;
        if (w.field == BoxWrite::Field::height) a.height = w.value;
        if (w.field == BoxWrite::Field::offset) a.offset = w.offset;
    }
    return a;
}

TEST(CameraBoxGeometry, MovesPastOnePointInsideTheCanvasOnly) {
    struct Case {
        BoxGeometry from;
        double tx, ty;
        bool moves;
        Size to;
    };
    const Case cases[] = {
        {box(400, 232.5, {0, 0}), 1, 1, false, {}},        // exactly 1 point: nothing
        {box(400, 232.5, {0, 0}), -1, 1, false, {}},
        {box(400, 232.5, {0, 0}), 1.5, 0, true, {1.5, 0}},  // 1.5 on one axis moves
        {box(400, 232.5, {0, 0}), 0, -1.5, true, {0, -1.5}},
        {box(788, 458, {0, 0}), 5, 0, false, {}},           // the initial box fills the canvas
        {box(788, 458, {0, 0}), 0, -3, false, {}},
        {box(400, 232.5, {100, 0}), 150, 0, false, {}},     // 250 + 200 > 394: dropped
        {box(400, 232.5, {100, 0}), 94, 0, true, {194, 0}},  // right at the edge
        {box(400, 232.5, {100, 0}), 20, 200, false, {}},    // the vertical part fails: all dropped
    };
    for (const auto& c : cases) {
        const auto writes = moveCameraBox(c.from, c.tx, c.ty);
        EXPECT_EQ(!writes.empty(), c.moves) << c.tx << "," << c.ty;
        if (!c.moves) continue;
        // The offset's width first, then its height.
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].offset, (Size{c.to.width, c.from.offset.height}));
        EXPECT_EQ(writes[1].offset, c.to);
    }
}

TEST(CameraBoxGeometry, ResizesKeepTheShapeAndPushTheBoxIntoItsCorner) {
    using F = BoxWrite::Field;
    struct Case {
        const char* what;
        BoxGeometry from;
        BoxHandle handle;
        double tx, ty;
        double width, height;
        Size offset;
    };
    const Case cases[] = {
        {"right -100", box(788, 458, {0, 0}), BoxHandle::right, -100, 0, 688, 458.0 * 688 / 788,
         {-50, -(458 - 458.0 * 688 / 788) / 2}},
        {"left far right", box(788, 458, {0, 0}), BoxHandle::left, 2000, 0, 160, 458.0 * 160 / 788,
         {(788 - 160) / 2.0, -(458 - 458.0 * 160 / 788) / 2}},
        {"top shrinks, bottom left", box(400, 232.5, {0, 0}), BoxHandle::top, 0, 50, 400 * 182.5 / 232.5, 182.5,
         {-(788 - 400 * 182.5 / 232.5) / 2, (458 - 182.5) / 2}},
        {"bottom grows, at most half the room", box(400, 232.5, {-194, -112.75}), BoxHandle::bottom, 0, 900,
         400 * (458 - 112.75) / 232.5, 458 - 112.75, {-(788 - 400 * (458 - 112.75) / 232.5) / 2, -(458 - (458 - 112.75)) / 2}},
        // The first event snaps the box into its corner, the size unchanged.
        {"first event snaps", box(400, 232.5, {100, 0}), BoxHandle::right, 0, 2, 400, 232.5, {-194, -112.75}},
        // Shrinking below the smallest box stops there.
        {"bottom at least 90", box(320, 180, {0, 0}), BoxHandle::bottom, 0, -500, 160, 90, {-314, -184}},
    };
    for (const auto& c : cases) {
        const auto a = applied(c.from, resizeCameraBox(c.from, c.handle, c.tx, c.ty));
        EXPECT_NEAR(a.width, c.width, 1e-9) << c.what;
        EXPECT_NEAR(a.height, c.height, 1e-9) << c.what;
        EXPECT_NEAR(a.offset.width, c.offset.width, 1e-9) << c.what;
        EXPECT_NEAR(a.offset.height, c.offset.height, 1e-9) << c.what;
        const bool horizontal = c.handle == BoxHandle::left || c.handle == BoxHandle::right;
        // Driving, derived, then the offset's width and its height.
        EXPECT_EQ(a.order, (std::vector<F>{horizontal ? F::width : F::height, horizontal ? F::height : F::width,
                                           F::offset, F::offset}))
            << c.what;
    }
    // The right handle's example rounded as people read it.
    const auto r = applied(box(788, 458, {0, 0}), resizeCameraBox(box(788, 458, {0, 0}), BoxHandle::right, -100, 0));
    EXPECT_NEAR(r.height, 399.88, 0.005);
    EXPECT_NEAR(r.offset.height, -29.06, 0.005);
    // Within one point nothing happens (the caller still marks the resize).
    EXPECT_TRUE(resizeCameraBox(box(400, 232.5, {0, 0}), BoxHandle::left, 1, -1).empty());
}

TEST(CameraBoxGeometry, TheDerivedSideNeverPassesTheCanvas) {
    // A wide box restored from a scene: the top handle alone would make it
    // 1603 wide in a 788 canvas.
    auto a = applied(box(700, 200, {0, 0}), resizeCameraBox(box(700, 200, {0, 0}), BoxHandle::top, 0, -400));
    EXPECT_NEAR(a.width, 788, 1e-9);
    EXPECT_NEAR(a.height, 200.0 * 788 / 700, 1e-9);
    EXPECT_NEAR(a.offset.width, 0, 1e-9);
    // A tall box by its side handle.
    a = applied(box(200, 400, {0, 0}), resizeCameraBox(box(200, 400, {0, 0}), BoxHandle::right, 500, 0));
    EXPECT_NEAR(a.height, 458, 1e-9);
    EXPECT_NEAR(a.width, 200.0 * 458 / 400, 1e-9);
    EXPECT_NEAR(a.offset.height, 0, 1e-9);
    // After the cap the box moves again.
    const BoxGeometry capped{a.width, a.height, a.offset, 788, 458, 160, 90};
    EXPECT_FALSE(moveCameraBox(capped, 10, 0).empty());
}

}  // namespace
