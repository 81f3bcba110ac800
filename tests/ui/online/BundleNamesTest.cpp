// SPDX-License-Identifier: GPL-3.0-or-later
// Every text and picture the source pickers and the online backgrounds name
// is in the bundle: the window titles, the camera panels', consent sheet's,
// photo window's and three dialogs' keys (misspelt keys as they are stored),
// each with a real text; the addresses the panels open as absolute web
// addresses, the build's release date as a date, the consent text as a
// format taking the device's name; and every icon and illustration with a
// drawn picture.
#include <gtest/gtest.h>

#include <QDate>
#include <QPixmap>
#include <QUrl>

#include <string>

#include "ui/base/Resources.h"

using velorin::ui::Resources;

namespace {

bool drawn(const QPixmap& picture) {
    const QImage image = picture.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) return true;
    return false;
}

TEST(OnlineBundleNames, EveryKeyHasATextAndEveryAssetAPicture) {
    for (const char* key :
         {// window titles
          "RequireConnectView", "AppScreenView", "WebBg", "OnlineVideoView", "WebBrowserBackgroundView", "YoutubeView",
          // the connect panel and the phone and local camera choosers
          "connnect_camera_title", "CPW_Select_Phone_Title", "CPW_Title_How_to", "CPW_Setup_One", "CPW_Setup_Two_2",
          "CPW_Setup_Two_3", "Downdload_From_AppStore", "app_store", "google_store", "select_phone_cam_title",
          "select_phone_cam_des", "not_found_device", "select_local_cam_title", "select_local_cam_des",
          "select_local_cam_2_title", "back",
          // the consent sheet and the window picker
          "require_connect_title", "require_connect_des", "connect_agree", "connect_no", "app feed",
          // the photo window and the three dialogs
          "online_background", "search_tip", "add_btn", "cancel_btn", "add_online_video_title", "add_online_video_des",
          "online_video_tip", "add_webbrowser_title", "add_webbrowser_des", "webbrowser_tip", "add_youtube_title",
          "add_youtube_des", "youtube_tip",
          // misspelt keys the other screens share
          "delete_all_filses", "recording_delay_settting", "reocrd"}) {
        const QString text = Resources::text(key);
        EXPECT_FALSE(text.isEmpty()) << key;
        EXPECT_NE(text, QString::fromLatin1(key)) << key << " has no text of its own";
    }
    for (const char* asset : {// the phone and local camera panels
                              "ic_camera_ios", "ic_camera_external", "ic_appstore", "ic_googleplay", "ic_guide1",
                              "ic_guide1-1", "ic_tool_arrowdown", "ic_arrow_left", "im_noiphone", "im_camera_noiphone",
                              "im_camera_many", "im_camera_mmhmm", "im_camera_obs", "im_camera_soom",
                              "im_camera_spotlight", "im_camera_vcam", "m_camera_epoccam", "im_app",
                              // the photo window's categories and search bar, the dialogs' icons
                              "ic_bg_zoom", "ic_bg_office", "ic_bg_beach", "ic_bg_outdoor", "ic_bg_nature", "ic_bg_art",
                              "ic_bg_abstract", "magnifyingglass", "ic_onlinevideo_1", "ic_webpage", "ic_youtube"}) {
        const QPixmap picture = Resources::asset(asset);
        ASSERT_FALSE(picture.isNull()) << asset;
        EXPECT_TRUE(drawn(picture)) << asset << " is empty";
    }
}

TEST(OnlineBundleNames, AddressesDateAndFormatHoldWhatTheScreensReadFromThem) {
    for (const char* key : {"appstore_url", "velorin_google_play", "velorin_open_debug_url", "velorin_product_url"}) {
        const QUrl url(Resources::text(key), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid() && (url.scheme() == "https" || url.scheme() == "http") && !url.host().isEmpty())
            << key << ": " << Resources::text(key).toStdString();
    }
    const QString released = Resources::text("release_date");
    ASSERT_EQ(released.size(), 8) << released.toStdString();
    EXPECT_TRUE(QDate::fromString(released, QStringLiteral("yyyyMMdd")).isValid()) << released.toStdString();
    const QString asking = Resources::format("require_connect_des", {QStringLiteral("Anna's phone")});
    EXPECT_TRUE(asking.contains(QStringLiteral("Anna's phone"))) << asking.toStdString();
    EXPECT_FALSE(asking.contains(QStringLiteral("%@")));
}

}  // namespace
