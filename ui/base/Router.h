// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window routes: "Velorin://" followed by a route id opens a new top-level
// window of the group that declares that id, with new view models of its own.
//
// The table of groups (title key, id, a factory that builds the window's
// content) is installed once by the shell at start; every view and model opens
// its windows through `open`, in process, never through the desktop opener.

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace velorin::ui {

struct Route {
    std::string titleKey;                  // localized title of the window
    QString id;                            // the route id as declared
    std::function<QWidget*()> makeContent;  // a new view, owned by the window
    // The title is `titleKey` as it stands, in every localization (a view
    // model finds its window by that exact text).
    bool literalTitle = false;
    // A window without decorations on a clear background (the floating
    // camera); every other window keeps the window manager's frame.
    bool frameless = false;
    // A window that stays above the others (the floating camera, which the
    // person keeps in sight over other programs).
    bool staysOnTop = false;
};

class Router {
public:
    static Router& shared();

    // The route table, in declaration order.
    void setRoutes(std::vector<Route> routes);
    const std::vector<Route>& routes() const { return routes_; }

    // Opens one new window for `text` ("Velorin://settingview"). The scheme
    // and the id compare without case (a URL's host arrives lower-cased); no
    // other part of the URL is read. A text that is no URL, another scheme or
    // an unknown id opens nothing (logged). Answers the new window, or null.
    QWidget* open(const QString& text);

    // Called with every window `open` made, after it is shown (tests).
    void setOpenedHook(std::function<void(QWidget*, const Route&)> hook) { openedHook_ = std::move(hook); }

    // The route id of a route text, lower-cased, empty when it is none.
    static QString routeId(const QString& text);

    // The view a window of `open` shows (its one child), or null.
    static QWidget* content(QWidget* window);

private:
    std::vector<Route> routes_;
    std::function<void(QWidget*, const Route&)> openedHook_;
};

}  // namespace velorin::ui
