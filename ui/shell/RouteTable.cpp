// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/RouteTable.h"

#include <memory>

#include "ui/base/Resources.h"
#include "ui/home/DragCamView.h"
#include "ui/library/PreviewQuickLookView.h"
#include "ui/pickers/AppScreenView.h"
#include "ui/pickers/OnlineVideoView.h"
#include "ui/pickers/RequireConnectView.h"
#include "ui/pickers/WebBackgroundView.h"
#include "ui/pickers/WebBrowserBackgroundView.h"
#include "ui/pickers/YoutubeView.h"
#include "ui/settings/SettingView.h"
#include "ui/settings/UpdateView.h"
#include "ui/shell/ActivityView.h"
#include "ui/widgets/AboutView.h"

namespace velorin::ui {

// Builds the list of windows that Router can open and installs it in the shared router. A row
// pairs a title key and a route id with a function that makes the content when the route is
// opened, so building the table creates no view. The picker row carries a pool of tiles from one
// opening to the next, and the last row gets its window flags after the list is built.
std::vector<Route> routeTable() {
    // The window picker's thumbnails: each opening makes a new model, and
    // the tiles of the last one come back here when its window closes.
    auto pickerTiles = std::make_shared<media::PixelBlockPool>();
    std::vector<Route> routes{
        Route{"PreviewQuickLookView", QStringLiteral("previewquickLookview"), [] { return makePreviewQuickLookView(); }},
        Route{"ActivityView", QStringLiteral("activityview"), [] { return new ActivityView; }},
        Route{"SettingView", QStringLiteral("settingview"), [] { return new SettingView; }},
        Route{"AboutView", QStringLiteral("aboutview"), [] { return new AboutView; }},
        Route{"UpdateView", QStringLiteral("updateview"), [] { return new UpdateView; }},
        Route{"RequireConnectView", QStringLiteral("requireconnectview"), [] { return new RequireConnectView; }},
        Route{"WebBg", QStringLiteral("webbg"), [] { return new WebBackgroundView; }},
        Route{"YoutubeView", QStringLiteral("youtubeview"), [] { return new YoutubeView; }},
        Route{"OnlineVideoView", QStringLiteral("onlinevideoview"), [] { return new OnlineVideoView; }},
        Route{"AppScreenView", QStringLiteral("appscreenview"),
              [pickerTiles] {
                  // The capture shares ownership of the pool, so it outlives this function and
                  // serves later openings.
                  return new AppScreenView(std::make_shared<AppScreenViewModel>(std::string(), pickerTiles),
                                           Resources::text("app feed"));
              }},
        Route{"WebBrowserBackgroundView", QStringLiteral("webbrowserbackgroundview"),
              [] { return new WebBrowserBackgroundView; }},
        Route{"dragcamview", QStringLiteral("dragcamview"),
              [] { return new DragCamView(DragCameraViewModel::create(), Resources::text("Drag Camera feed")); }},
    };
    // The floating camera's model finds its window by this exact title.
    Route& dragCamera = routes.back();
    // Taken with back(), so the camera row must stay last. With the literal title the window is
    // called "dragcamview" and no text is looked up.
    dragCamera.literalTitle = true;
    dragCamera.frameless = true;
    dragCamera.staysOnTop = true;
    return routes;
}

void installRouteTable() { Router::shared().setRoutes(routeTable()); }

}  // namespace velorin::ui
