// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the online-backgrounds window (photos from a loopback service,
// one of them downloading; and without an access key) and of the three
// add-background dialogs (the video-page one also without a resolver and
// after a resolution that found nothing), drawn on Xvfb into build/screenshots/ for people
// to look at.
#include <QTest>

#include "tests/ui/online/OnlineFixture.h"
#include "tests/ui/support/Screenshot.h"
#include "ui/base/Resources.h"
#include "ui/pickers/AddressField.h"
#include "ui/pickers/OnlineVideoView.h"
#include "ui/pickers/PhotoGrid.h"
#include "ui/pickers/RemoteThumbnails.h"
#include "ui/pickers/WebBackgroundView.h"
#include "ui/pickers/WebBrowserBackgroundView.h"
#include "ui/pickers/YoutubeView.h"
#include "ui/widgets/NSFTextField.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

using OnlineScreenshots = OnlineFixture;

TEST_F(OnlineScreenshots, PhotoWindow) {
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    // A static switch, so it is set in each test and holds when one of them is run alone.
    ui::NSFTextField::setFocusRingsDisabled(true);
    // Thirty numbers match the thirty photos in the reply below, so no preview or portrait goes
    // without an answer.
    for (int i = 0; i < 30; ++i) {
        server.answer("/thumb/" + std::to_string(i), {200, jpeg, "image/jpeg"});
        server.answer("/head/" + std::to_string(i), {200, jpeg, "image/jpeg"});
    }
    server.answer("/search/photos", {200, photos(30, 0, "photographer_")});
    ui::WebBackgroundView view;
    view.setWindowTitle(ui::Resources::text("WebBg"));
    view.model().setServiceSource([this] { return service(); });
    view.resize(712, 560);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.model().bgItems().size() == 30; }, 10000));
    // Numbers start at 0, so this is the twelfth photo, which ends the fourth row of three.
    ASSERT_TRUE(waitUntil([&] { return !view.thumbnails().image(server.url("/thumb/11"), {176, 104}).isNull(); }, 10000));
    // Progress is set by hand with no download running, so the bar stands still at 45 while the
    // picture is taken. Index 4 is the middle photo of the second row.
    view.model().bgItems()[4]->setProgress(45);
    // Hover goes straight into the model, so the picture does not depend on where a pointer is.
    view.model().categoryItems()[3]->setHover(true);
    EXPECT_FALSE(saveScreenshot(&view, "online-photos").isEmpty());
}

TEST_F(OnlineScreenshots, PhotoWindowWithoutAnAccessKey) {
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    ui::NSFTextField::setFocusRingsDisabled(true);
    ui::WebBackgroundView view;
    view.setWindowTitle(ui::Resources::text("WebBg"));
    // The address is good and only the key is empty, which brings up the notice about the key.
    // There are no photos to wait for, so the picture is taken at once.
    view.model().setServiceSource([this] { return ui::PhotoService{server.baseUrl(), ""}; });
    view.resize(712, 560);
    view.show();
    EXPECT_FALSE(saveScreenshot(&view, "online-photos-no-key").isEmpty());
}

// Each dialog lives in its own block and is destroyed before the next one opens. The video-page
// states are set through the model, so the pictures need neither a network nor a real resolution.
TEST_F(OnlineScreenshots, Dialogs) {
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    ui::NSFTextField::setFocusRingsDisabled(true);
    {
        ui::OnlineVideoView dialog;
        dialog.setWindowTitle(ui::Resources::text("OnlineVideoView"));
        dialog.show();
        EXPECT_FALSE(saveScreenshot(&dialog, "dialog-online-video").isEmpty());
    }
    {
        ui::WebBrowserBackgroundView dialog;
        dialog.setWindowTitle(ui::Resources::text("WebBrowserBackgroundView"));
        dialog.show();
        dialog.model().setWebUrl("https://velorin.example/studio");
        EXPECT_FALSE(saveScreenshot(&dialog, "dialog-web-page").isEmpty());
    }
    {
        ui::YoutubeView dialog;
        dialog.setWindowTitle(ui::Resources::text("YoutubeView"));
        dialog.show();
        dialog.model().setYoutubeUrl("https://video.example/watch?v=abc");
        dialog.model().setAnalyzing(true);
        EXPECT_FALSE(saveScreenshot(&dialog, "dialog-video-page-busy").isEmpty());
        dialog.model().setAnalyzing(false);
        // A resolution that found no video.
        dialog.model().setYoutubeUrl("http://127.0.0.1:9/watch?v=x");
        // Answer and fault are set together as a finished resolution would leave them: the text
        // carries the reason, the fault says which kind of failure to show.
        dialog.model().setResolverAnswer(QStringLiteral("Unable to download webpage: Connection refused"));
        dialog.model().setResolverFault(ui::VideoResolverFault::noVideo);
        EXPECT_FALSE(saveScreenshot(&dialog, "dialog-video-page-no-video").isEmpty());
        // More than the room holds.
        dialog.model().setResolverAnswer(QString("a reason given at length ").repeated(12).trimmed());
        dialog.model().setResolverFault(ui::VideoResolverFault::noVideo);
        EXPECT_FALSE(saveScreenshot(&dialog, "dialog-video-page-long-failure").isEmpty());
    }
    {
        // No resolver: no user default and no yt-dlp in PATH.
        const ScopedPath noResolver(home.path());
        ui::YoutubeView dialog;
        dialog.setWindowTitle(ui::Resources::text("YoutubeView"));
        dialog.show();
        EXPECT_FALSE(saveScreenshot(&dialog, "dialog-video-page-no-resolver").isEmpty());
    }
}

}  // namespace
