// SPDX-License-Identifier: GPL-3.0-or-later
// Every text and picture the shared views and the navigation name exists.
#include <gtest/gtest.h>

#include <QUrl>

#include "ui/shell/Resources.h"

using velorin::ui::Resources;

namespace {

TEST(SharedResourcesTest, EveryKeyHasATextAndEveryImageAPicture) {
    const char* keys[] = {"About_Copyright",   "About_Describe",     "about_version",      "activity_btn",
                          "activity_des",      "activity_title",     "display_name",       "home_url",
                          "nav_adjustment_tip", "nav_ar_tip",        "nav_ar_tool_des",    "nav_ar_tool_title",
                          "nav_background_tip", "nav_brand_tip",     "nav_filter_tip",     "nav_vr_tip",
                          "nav_vr_tool_des",   "nav_vr_tool_title",  "our_website",        "release_version",
                          "virtual_bg_test_url"};
    for (const char* key : keys) EXPECT_NE(Resources::text(key), QString::fromLatin1(key)) << key;

    const char* images[] = {"ic_nav_background", "ic_nav_background_h", "ic_nav_background_c",
                            "ic_nav_filter",     "ic_nav_filter_h",     "ic_nav_filter_c",
                            "ic_nav_brand",      "ic_nav_brand_h",      "ic_nav_brand_c",
                            "ic_nav_adjust",     "ic_nav_adjust_h",     "ic_nav_adjust_c",
                            "ic_virtualhuman",   "ic_nav_virtualhuman_hover", "ic_nav_virtualhuman_click",
                            "ic_ar",             "ic_nav_ar_hover",     "ic_nav_ar_click",
                            "im_velorin",        "im_virtualhuman_notice", "im_ar_notice",
                            "im_text_comingsoon", "im_activity",        "btn_normal",
                            "btn_hover",         "btn_press"};
    for (const char* name : images) EXPECT_FALSE(Resources::asset(name).isNull()) << name;

    for (const char* link : {"home_url", "virtual_bg_test_url"}) {
        const QUrl url(Resources::text(link), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid() && url.scheme() == QLatin1String("https")) << link;
        EXPECT_TRUE(url.host().endsWith(QLatin1String("velorin.example"))) << link;
    }
}

}  // namespace
