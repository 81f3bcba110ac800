// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/Router.h"

#include <QUrl>
#include <QVBoxLayout>

#include "platform/log/Log.h"
#include "ui/shell/Resources.h"

namespace velorin::ui {

Router& Router::shared() {
    static Router* router = new Router;
    return *router;
}

void Router::setRoutes(std::vector<Route> routes) { routes_ = std::move(routes); }

QString Router::routeId(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("velorin"), Qt::CaseInsensitive) != 0) return {};
    return url.host().toLower();
}

QWidget* Router::open(const QString& text) {
    const QString id = routeId(text);
    if (id.isEmpty()) {
        log::info("Routes: not a window route: " + text.toStdString());
        return nullptr;
    }
    for (const auto& route : routes_) {
        if (route.id.compare(id, Qt::CaseInsensitive) != 0) continue;
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(Resources::text(route.titleKey));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (route.makeContent) {
            if (QWidget* content = route.makeContent()) layout->addWidget(content);
        }
        window->adjustSize();
        window->show();
        if (openedHook_) openedHook_(window, route);
        return window;
    }
    log::info("Routes: no window declares the route " + id.toStdString());
    return nullptr;
}

}  // namespace velorin::ui
