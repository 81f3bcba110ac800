// SPDX-License-Identifier: GPL-3.0-or-later
// The links of the about box and the promotion dialog are web addresses of
// the project's own domain.
#include <gtest/gtest.h>

#include <QUrl>

#include "ui/base/Resources.h"

using velorin::ui::Resources;

namespace {

TEST(SharedResourcesTest, TheLinksAreWebAddressesOfTheProject) {
    for (const char* link : {"home_url", "virtual_bg_test_url"}) {
        const QUrl url(Resources::text(link), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid() && url.scheme() == QLatin1String("https")) << link;
        EXPECT_TRUE(url.host().endsWith(QLatin1String("velorin.example"))) << link;
    }
}

}  // namespace
