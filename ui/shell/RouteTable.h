// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's window routes, in declaration order: file preview,
// activity, settings, about, update, connection consent, online photo
// backgrounds, online-video page, online-video address, window picker, web
// page background and the floating camera. Every opening builds a new view
// with new view models; each window shows its own view.

#include <vector>

#include "ui/base/Router.h"

namespace velorin::ui {

std::vector<Route> routeTable();

// Installs the table in Router::shared().
void installRouteTable();

}  // namespace velorin::ui
