// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Single steps of the home controller's start-up, for tests and benches that
// build a controller without showing it: the delegates of the frame road, the
// device registry's subscription and the navigation list.

#include "home/HomeViewModel.h"

namespace velorin {

struct HomeStartSteps {
    static void attachDelegates(HomeViewModel& model, bool attach) { model.attachDelegates(attach); }
    static void observeDeviceManager(HomeViewModel& model) { model.observeDeviceManager(); }
    static void setupNavigationItems(HomeViewModel& model) { model.setupNavigationItems(); }
};

}  // namespace velorin
