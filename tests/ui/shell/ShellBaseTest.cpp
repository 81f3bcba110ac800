// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "ui/shell/QD_Color.h"
#include "ui/shell/Resources.h"
#include "ui/shell/Router.h"

using velorin::ui::QD_Color;
using velorin::ui::Resources;
using velorin::ui::Route;
using velorin::ui::Router;

TEST(PaletteTest, TenColoursResolveOnceAndTextIsWhite) {
    // The functions return references, so the array can hold the addresses of the colours
    // themselves.
    const QColor* colours[] = {&QD_Color::qd_white(),   &QD_Color::qd_white_1(), &QD_Color::qd_white_3(),
                               &QD_Color::qd_brand(),   &QD_Color::qd_brand_1(), &QD_Color::qd_black(),
                               &QD_Color::qd_black_1(), &QD_Color::qd_black_2(), &QD_Color::qd_black_3(),
                               &QD_Color::qd_green()};
    for (const QColor* c : colours) EXPECT_TRUE(c->isValid());
    // The same address from two calls shows that the colour is kept and not made anew each time.
    EXPECT_EQ(&QD_Color::qd_brand(), &QD_Color::qd_brand());
    EXPECT_NE(QD_Color::qd_black_1(), QColor(0, 0, 0)) << "qd_black_1 fell back to black";
    // The field is given no palette of its own, so its text colour comes from the application's
    // palette or style.
    QLineEdit field;
    EXPECT_EQ(field.palette().color(QPalette::Text), QColor(Qt::white));
}

TEST(ResourcesTest, MissingKeyShowsTheKeyAndMissingAssetIsNull) {
    // A missing text stays visible as its key instead of leaving an empty label.
    EXPECT_EQ(Resources::text("no_such_key_anywhere"), QStringLiteral("no_such_key_anywhere"));
    EXPECT_EQ(Resources::text("my_library"), QStringLiteral("My Library"));
    EXPECT_TRUE(Resources::asset("no_such_asset", QSize(10, 10)).isNull());
}

TEST(RouterTest, OpensKnownIdsWithoutCaseAndNothingElse) {
    // A router of its own, so the route below does not end up in the shared table.
    Router router;
    // Counts the runs of the route's factory, which tells a refused request from one that built a
    // widget and then dropped it.
    int built = 0;
    router.setRoutes({Route{"PreviewQuickLookView", QStringLiteral("previewquickLookview"), [&] {
                                ++built;
                                return new QWidget;
                            }}});
    QWidget* window = router.open(QStringLiteral("Velorin://previewquickLookview"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(built, 1);
    // routeId() gives the lower-cased host, while the route above was registered with a capital L,
    // so open() has to match without case.
    EXPECT_EQ(Router::routeId(QStringLiteral("Velorin://previewquickLookview")), QStringLiteral("previewquicklookview"));
    EXPECT_EQ(router.open(QStringLiteral("Velorin://nosuchview")), nullptr);
    EXPECT_EQ(router.open(QStringLiteral("not a url")), nullptr);
    // The id is known, but the scheme is not the application's.
    EXPECT_EQ(router.open(QStringLiteral("https://previewquicklookview")), nullptr);
    // Still one: none of the three refused texts reached the factory.
    EXPECT_EQ(built, 1);
    window->close();
}
