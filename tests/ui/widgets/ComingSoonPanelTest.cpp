// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLabel>

#include "ui/base/Resources.h"
#include "ui/widgets/ComingSoonPanel.h"

using namespace velorin::ui;

namespace {

struct Placement {
    QRect notice, title, description, comingSoon;
    // The pixmap's cache key: it stays equal while the label keeps the same picture and differs
    // once another one is set.
    qint64 comingSoonPicture;
};

Placement placementOf(const ComingSoonPanel& panel) {
    return {panel.notice()->geometry(), panel.title()->geometry(), panel.description()->geometry(),
            panel.comingSoon()->geometry(), panel.comingSoon()->pixmap().cacheKey()};
}

// The column is centred with the notice's rise taken off its top.
void expectCentredColumn(const ComingSoonPanel& panel, int rise) {
    const Placement p = placementOf(panel);
    EXPECT_EQ(p.notice.top(), panel.noticeSlotTop() - rise);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A notice from row 100
    // with height 50 ends at 149, so a title at 161 is 11 below it.
    EXPECT_EQ(p.title.top() - (p.notice.bottom() + 1), 11);
    EXPECT_EQ(p.description.top() - (p.title.bottom() + 1), 8);
    EXPECT_EQ(p.comingSoon.top() - (p.description.bottom() + 1), 10);
    // Counted from the notice's slot, not from the risen notice, so looks with different rises are
    // centred by the same rule.
    const int above = panel.noticeSlotTop();
    const int below = panel.height() - (p.comingSoon.bottom() + 1);
    // An odd remainder cannot be halved evenly: a column of 401 in a panel of 602 leaves 201,
    // split into 100 and 101. The sideways check below allows 1 for the same rounding.
    EXPECT_LE(std::abs(above - below), 1);
    for (const QRect& r : {p.notice, p.title, p.description, p.comingSoon})
        EXPECT_LE(std::abs(r.center().x() - panel.width() / 2), 1);
    // The texts keep clear of the panel's sides.
    for (const QRect& r : {p.title, p.description}) {
        EXPECT_GE(r.left(), 12);
        EXPECT_LE(r.right() + 1, panel.width() - 12);
    }
}

TEST(ComingSoonPanelTest, NoticesRiseAboveTheirSlotsInCentredColumns) {
    VRDetailView vr;
    vr.resize(208, 602);
    vr.show();
    expectCentredColumn(vr, 66);
    EXPECT_EQ(vr.title()->text(), Resources::text("nav_vr_tool_title"));
    EXPECT_EQ(vr.description()->text(), Resources::text("nav_vr_tool_des"));
    EXPECT_LE(vr.description()->width(), 208);

    ARDetailView ar;
    ar.resize(208, 602);
    ar.show();
    expectCentredColumn(ar, 34);
    EXPECT_EQ(ar.title()->text(), Resources::text("nav_ar_tool_title"));
}

TEST(ComingSoonPanelTest, SwitchingSwapsOnlyTheNoticeItsRiseTheTitleAndTheDescription) {
    VRDetailView panel;
    panel.resize(208, 602);
    panel.show();
    const Placement before = placementOf(panel);
    // Kept from before the switch, since the same panel is changed in place.
    const qint64 vrNotice = panel.notice()->pixmap().cacheKey();

    panel.setLook(ARDetailView::arLook());
    const Placement after = placementOf(panel);
    EXPECT_NE(panel.notice()->pixmap().cacheKey(), vrNotice);
    EXPECT_EQ(panel.title()->text(), Resources::text("nav_ar_tool_title"));
    EXPECT_EQ(panel.description()->text(), Resources::text("nav_ar_tool_des"));
    EXPECT_EQ(after.comingSoonPicture, before.comingSoonPicture);
    // Only the size is compared, because texts of another height may move this label up or down.
    EXPECT_EQ(after.comingSoon.size(), before.comingSoon.size());
    expectCentredColumn(panel, 34);

    // Going back must restore each rectangle exactly, so nothing of the AR look may linger in the
    // layout.
    panel.setLook(VRDetailView::vrLook());
    const Placement back = placementOf(panel);
    EXPECT_EQ(back.notice, before.notice);
    EXPECT_EQ(back.title, before.title);
    EXPECT_EQ(back.description, before.description);
    EXPECT_EQ(back.comingSoon, before.comingSoon);
}

}  // namespace
