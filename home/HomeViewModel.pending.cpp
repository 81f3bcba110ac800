// SPDX-License-Identifier: GPL-3.0-or-later
// Operations whose work belongs to components that join the controller
// separately (phone events, the tool lists). Until a component takes one
// over, its step does nothing here, so the start sequence and the scene
// switch already call it in its place.
#include "home/HomeViewModel.h"

namespace velorin {

// The resolution, AI-quality and tip lists of the first show.
void HomeViewModel::setupToolLists() {}

// Engine events.
void HomeViewModel::adjustChangedWithAdd(bool, const std::shared_ptr<IAdjust>&) {}
void HomeViewModel::metadataChangedWithAdjust(const std::shared_ptr<IAdjust>&) {}
void HomeViewModel::fromRemoteeventWithChannel(const ChannelRef&, uint64_t, const std::any&) {}

}  // namespace velorin
