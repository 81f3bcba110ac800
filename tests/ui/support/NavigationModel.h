// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A home controller for the views of the left navigation (include as
// "tests/ui/support/NavigationModel.h"; link velorin_home): made without
// start and without cameras, its navigation list filled as the first show
// fills it. Call on the main thread.

#include "home/HomeViewModel.h"
#include "platform/dispatch/Queue.h"
#include "tests/support/HomeStartSteps.h"

namespace velorin::testing {

inline HomeViewModelRef navigationModel() {
    dispatch::setMainThread();
    auto model = HomeViewModel::create(HomeServices{.startDefaultCamera = false, .cameraExtension = std::nullopt});
    HomeStartSteps::setupNavigationItems(*model);
    return model;
}

}  // namespace velorin::testing
