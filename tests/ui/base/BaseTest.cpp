// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScreen>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"

using velorin::ui::QD_Color;
using velorin::ui::Resources;
using velorin::ui::Route;
using velorin::ui::Router;

// Checks the shared palette, the text and asset lookups, and the router that turns a URL into an
// open window. The router tests register routes whose builders return a fresh widget, then open
// them by URL and look at the window that comes back. The placement test also needs a shown,
// active main window before it opens anything, as the position is measured against it.
TEST(PaletteTest, TenColoursResolveOnceAndTextIsWhite) {
    const QColor* colours[] = {&QD_Color::qd_white(),   &QD_Color::qd_white_1(), &QD_Color::qd_white_3(),
                               &QD_Color::qd_brand(),   &QD_Color::qd_brand_1(), &QD_Color::qd_black(),
                               &QD_Color::qd_black_1(), &QD_Color::qd_black_2(), &QD_Color::qd_black_3(),
                               &QD_Color::qd_green()};
    for (const QColor* c : colours) EXPECT_TRUE(c->isValid());
    // Compares addresses, not values: both calls must return a reference to the same object.
    EXPECT_EQ(&QD_Color::qd_brand(), &QD_Color::qd_brand());
    EXPECT_NE(QD_Color::qd_black_1(), QColor(0, 0, 0)) << "qd_black_1 fell back to black";
    // The field is given no palette here, so its white text has to come from the application's
    // defaults.
    QLineEdit field;
    EXPECT_EQ(field.palette().color(QPalette::Text), QColor(Qt::white));
}

TEST(ResourcesTest, MissingKeyShowsTheKeyAndMissingAssetIsNull) {
    EXPECT_EQ(Resources::text("no_such_key_anywhere"), QStringLiteral("no_such_key_anywhere"));
    // A known key must give its real text, which shows that the lookup above fell back for that
    // key alone.
    EXPECT_EQ(Resources::text("my_library"), QStringLiteral("My Library"));
    EXPECT_TRUE(Resources::asset("no_such_asset", QSize(10, 10)).isNull());
}

TEST(RouterTest, OpensKnownIdsWithoutCaseAndNothingElse) {
    Router router;
    int built = 0;
    // The registered id has a capital L, while routeId below gives it in lower case; opening must
    // match the two regardless.
    router.setRoutes({Route{"PreviewQuickLookView", QStringLiteral("previewquickLookview"), [&] {
                                ++built;
                                return new QWidget;
                            }}});
    QWidget* window = router.open(QStringLiteral("Velorin://previewquickLookview"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(Router::routeId(QStringLiteral("Velorin://previewquickLookview")), QStringLiteral("previewquicklookview"));
    // Three refusals: an unknown id, text that is no URL, and a known id under another scheme.
    EXPECT_EQ(router.open(QStringLiteral("Velorin://nosuchview")), nullptr);
    EXPECT_EQ(router.open(QStringLiteral("not a url")), nullptr);
    EXPECT_EQ(router.open(QStringLiteral("https://previewquicklookview")), nullptr);
    // Still 1, so none of the refused URLs ran the builder.
    EXPECT_EQ(built, 1);
    window->close();
}

// A routed window opens centred over the window in use, also one larger than
// the room beside it, and stays on the screen.
TEST(RouterTest, AWindowOpensCentredOverTheActiveWindow) {
    QWidget main;
    main.setGeometry(100, 80, 600, 400);
    main.show();
    QApplication::setActiveWindow(&main);
    ASSERT_EQ(QApplication::activeWindow(), &main);
    Router router;
    router.setRoutes({Route{"Panel", QStringLiteral("panel"), [] {
                                auto* content = new QWidget;
                                content->setFixedSize(200, 100);
                                return content;
                            }}});
    QWidget* window = router.open(QStringLiteral("Velorin://panel"));
    ASSERT_NE(window, nullptr);
    // The window takes the fixed size of its content. Leaving frames aside, the main window's
    // centre is near (400, 280), so a 200 x 100 window starts near (300, 230).
    EXPECT_EQ(window->size(), QSize(200, 100));
    // Centred by the frames; the new window's frame is not known before it shows.
    const QPoint off = window->frameGeometry().center() - main.frameGeometry().center();
    // manhattanLength adds the horizontal and vertical offsets, so 4 pixels is the allowance for
    // both together.
    EXPECT_LE(off.manhattanLength(), 4) << off.x() << "," << off.y();
    window->close();

    // The main window's centre is now near (0, 0), so plain centring would start the panel near
    // (-100, -50); it must be moved to the corner of the available area instead.
    main.move(-300, -200);  // mostly off the screen's top left
    window = router.open(QStringLiteral("Velorin://panel"));
    ASSERT_NE(window, nullptr);
    const QRect room = main.screen()->availableGeometry();
    EXPECT_EQ(window->frameGeometry().topLeft(), room.topLeft());
    window->close();
}
