// SPDX-License-Identifier: GPL-3.0-or-later
// Every text and picture the online backgrounds name is in the bundle: the
// window titles, the photo window's and the three dialogs' keys, the category
// icons and the dialogs' icons, each with a real text or an image file.
#include <gtest/gtest.h>

#include <QPixmap>

#include <string>

#include "ui/shell/Resources.h"

using velorin::ui::Resources;

namespace {

TEST(OnlineBundleNames, EveryKeyHasATextAndEveryAssetAPicture) {
    for (const char* key :
         {"WebBg", "OnlineVideoView", "WebBrowserBackgroundView", "YoutubeView", "search_tip", "add_btn", "cancel_btn",
          "add_online_video_title", "add_online_video_des", "online_video_tip", "add_webbrowser_title",
          "add_webbrowser_des", "webbrowser_tip", "add_youtube_title", "add_youtube_des", "youtube_tip"}) {
        const QString text = Resources::text(key);
        EXPECT_FALSE(text.isEmpty()) << key;
        EXPECT_NE(text, QString::fromLatin1(key)) << key << " has no text of its own";
    }
    for (const char* asset : {"ic_bg_zoom", "ic_bg_office", "ic_bg_beach", "ic_bg_outdoor", "ic_bg_nature", "ic_bg_art",
                              "ic_bg_abstract", "magnifyingglass", "ic_onlinevideo_1", "ic_webpage", "ic_youtube"}) {
        const QPixmap picture = Resources::asset(asset);
        ASSERT_FALSE(picture.isNull()) << asset;
        // Drawn, not empty: some pixel is opaque.
        const QImage image = picture.toImage();
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) > 128;
        EXPECT_TRUE(drawn) << asset;
    }
}

}  // namespace
