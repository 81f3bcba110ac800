// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a request from outside the application (a later start's hand-over,
// the first start's own argument) may do. A registered URL scheme lets any
// web page or program ask, so only the promotion dialog's route
// "velorin://activityview", which nothing inside the application opens, comes
// in; an empty request brings the main window to the front. Every other route
// is refused with a log line.

#include <QString>

namespace velorin::ui {

class MainWindow;

// Whether `request` is a route that outside callers may open.
bool isOutsideRoute(const QString& request);

// Carries out `request`; answers whether it was done.
bool handleOutsideRequest(const QString& request, MainWindow* mainWindow);

}  // namespace velorin::ui
