// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/DisplayGrabber.h"

#include "platform/screen/ImageGrabber.h"

namespace velorin::screen {

DisplayGrabber::DisplayGrabber(XConnectionRef connection)
    : grabber_(std::make_unique<ImageGrabber>(std::move(connection))) {}

DisplayGrabber::~DisplayGrabber() = default;

std::optional<ImageView> DisplayGrabber::grab(const Rect& area) { return grabber_->grabRoot(area); }

}  // namespace velorin::screen
