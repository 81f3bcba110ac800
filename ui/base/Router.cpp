// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/base/Router.h"

#include <QApplication>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/log/Log.h"
#include "ui/base/Resources.h"

namespace velorin::ui {

namespace {

// A new window opens centred over the window in use (the main window, say)
// rather than wherever the window manager finds room, kept on that screen.
void placeOverActiveWindow(QWidget* window) {
    // With no window in use this returns early and leaves the placement to the window manager.
    const QWidget* over = QApplication::activeWindow();
    if (!over) return;
    QRect place(QPoint(0, 0), window->size());
    place.moveCenter(over->frameGeometry().center());
    if (const QScreen* screen = over->screen()) {
        const QRect room = screen->availableGeometry();
        // The window's left edge is held between the screen's left edge and the last place where
        // the whole width fits. QRect::right() is one less than left plus width, hence the + 1: on
        // a screen from 0 to 1919, a 400 wide window goes no further right than 1520. The outer
        // max wins for a window wider than the screen, so its left edge stays visible.
        place.moveLeft(std::max(room.left(), std::min(place.left(), room.right() + 1 - place.width())));
        place.moveTop(std::max(room.top(), std::min(place.top(), room.bottom() + 1 - place.height())));
    }
    window->move(place.topLeft());
}

}  // namespace

Router& Router::shared() {
    // Made on the first call and never deleted, so the routes and the hook are not torn down
    // during program exit.
    static Router* router = new Router;
    return *router;
}

void Router::setRoutes(std::vector<Route> routes) { routes_ = std::move(routes); }

QString Router::routeId(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("velorin"), Qt::CaseInsensitive) != 0) return {};
    // A text without "//", such as "velorin:settingview", has no host, so it gives an empty id and
    // `open` turns it down.
    return url.host().toLower();
}

QWidget* Router::content(QWidget* window) {
    if (!window) return nullptr;
    // The empty name matches any widget. Only direct children count, so a widget nested inside the
    // view is never taken for the view itself.
    return window->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

QWidget* Router::open(const QString& text) {
    const QString id = routeId(text);
    if (id.isEmpty()) {
        log::info("Routes: not a window route: " + text.toStdString());
        return nullptr;
    }
    // The first route with a matching id wins; a later duplicate is never reached.
    for (const auto& route : routes_) {
        if (route.id.compare(id, Qt::CaseInsensitive) != 0) continue;
        Qt::WindowFlags flags = Qt::Window;
        if (route.frameless) flags |= Qt::FramelessWindowHint;
        if (route.staysOnTop) flags |= Qt::WindowStaysOnTopHint;
        auto* window = new QWidget(nullptr, flags);
        // The window has no parent and deletes itself on close, so a caller that keeps the
        // returned pointer must track its life, with a QPointer for example.
        window->setAttribute(Qt::WA_DeleteOnClose);
        if (route.frameless) window->setAttribute(Qt::WA_TranslucentBackground);
        window->setWindowTitle(route.literalTitle ? QString::fromStdString(route.titleKey)
                                                  : Resources::text(route.titleKey));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (route.makeContent) {
            // Without a factory, or with one that answers null, the window still opens, empty.
            if (QWidget* content = route.makeContent()) layout->addWidget(content);
        }
        // Sized before it is placed, because the centring reads the window's size, and placed
        // before it is shown, so it does not appear elsewhere first.
        window->adjustSize();
        if (!route.frameless) placeOverActiveWindow(window);
        window->show();
        log::info("Routes: opened " + route.id.toStdString());
        if (openedHook_) openedHook_(window, route);
        return window;
    }
    log::info("Routes: no window declares the route " + id.toStdString());
    return nullptr;
}

}  // namespace velorin::ui
