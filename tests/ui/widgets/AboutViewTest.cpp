// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include "platform/bundle/Bundle.h"
#include "tests/ui/support/StandInOpener.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/Resources.h"
#include "ui/widgets/AboutView.h"
#include "ui/widgets/QDButton.h"

using namespace velorin;
using namespace velorin::ui;
using namespace velorin::testing;

namespace {

// The view sits alone in a row layout that would stretch an ordinary widget to the window, so a
// width of 480 at both window sizes shows that it limits itself.
TEST(AboutViewTest, KeepsItsWidthInAWideWindowAndJoinsTheVersionLine) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* about = new AboutView;
    row->addWidget(about);
    window.resize(900, 700);
    window.show();
    EXPECT_EQ(about->width(), 480);
    window.resize(1200, 800);
    QApplication::processEvents();
    EXPECT_EQ(about->width(), 480);

    auto* version = about->findChild<QLabel*>(QStringLiteral("version"));
    ASSERT_NE(version, nullptr);
    // The first two checks tie the label to the resources and the resources to the bundle. The
    // last one spells out "Version ", which catches a wrong resource text that the first check
    // would find on both of its sides.
    EXPECT_EQ(version->text(), Resources::text("about_version") + Resources::text("release_version"));
    EXPECT_EQ(Resources::text("release_version").toStdString(), bundle::applicationVersion());
    EXPECT_EQ(version->text(), QStringLiteral("Version ") + QString::fromStdString(bundle::applicationVersion()));
}

TEST(AboutViewTest, TheCopyrightKeepsClearOfTheSidesAndOfTheLink) {
    AboutView about;
    about.adjustSize();  // the window's first size
    about.show();
    auto* copyright = about.findChild<QLabel*>(QStringLiteral("copyright"));
    ASSERT_NE(copyright, nullptr);
    const QImage picture = grabImage(&about);
    const QColor ground = pixel(picture, {2, about.height() - 2});
    const QRect lines(copyright->mapTo(&about, QPoint()), copyright->size());
    int top = -1, nearTheSides = 0;
    // Takes the label's rows but the whole width of the picture, so that text reaching towards the
    // sides is counted wherever it is drawn.
    for (int y = lines.top(); y <= lines.bottom(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (near(pixel(picture, {x, y}), ground, 40)) continue;
            if (top < 0) top = y;
            // Adds one for each drawn pixel in the first or last 20 columns.
            nearTheSides += x < 20 || x >= picture.width() - 20;
        }
    ASSERT_GE(top, 0) << "no copyright drawn";
    EXPECT_EQ(nearTheSides, 0);
    const QRect link(about.link()->mapTo(&about, QPoint()), about.link()->size());
    // Measured to the first drawn row, not to the label's top. As bottom() is the last row inside
    // the link, a link ending at row 99 needs text starting at row 115 or lower.
    EXPECT_GE(top - link.bottom(), 16);
}

TEST(AboutViewTest, TheLinkOpensTheHomePageOnce) {
    StandInOpener opener;
    AboutView about;
    about.show();
    QTest::mouseClick(about.link(), Qt::LeftButton);
    // Off the GUI thread.
    ASSERT_TRUE(waitUntil([&] { return !opener.opened().isEmpty(); }));
    // The condition never holds, so this just lets 100 ms pass, in which a second opening would
    // show up in the list.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(opener.opened(), QStringList{Resources::text("home_url")});
    EXPECT_TRUE(Resources::text("home_url").startsWith(QStringLiteral("https://velorin.example")));
}

}  // namespace
