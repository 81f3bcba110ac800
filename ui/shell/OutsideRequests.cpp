// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/OutsideRequests.h"

#include "platform/log/Log.h"
#include "ui/base/Router.h"
#include "ui/shell/MainWindow.h"

namespace velorin::ui {

bool isOutsideRoute(const QString& request) { return Router::routeId(request) == QLatin1String("activityview"); }

bool handleOutsideRequest(const QString& request, MainWindow* mainWindow) {
    // The empty case comes first because an empty text has no route id and would be refused below.
    if (request.isEmpty()) {
        if (!mainWindow) return false;
        mainWindow->bringToFront();
        return true;
    }
    if (!isOutsideRoute(request)) {
        log::error("Outside request refused (only the activity route opens from outside): " + request.toStdString());
        return false;
    }
    return Router::shared().open(request) != nullptr;
}

}  // namespace velorin::ui
