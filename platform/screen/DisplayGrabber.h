// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads an area of the screen (the root window) through one reused
// shared-memory image.

#include <memory>
#include <optional>

#include "platform/screen/Geometry.h"
#include "platform/screen/ImageView.h"
#include "platform/screen/XConnection.h"

namespace velorin::screen {

class ImageGrabber;

class DisplayGrabber {
public:
    explicit DisplayGrabber(XConnectionRef connection);
    ~DisplayGrabber();
    DisplayGrabber(const DisplayGrabber&) = delete;
    DisplayGrabber& operator=(const DisplayGrabber&) = delete;

    // Nothing when `area` is not wholly on the screen.
    std::optional<ImageView> grab(const Rect& area);

private:
    std::unique_ptr<ImageGrabber> grabber_;
};

}  // namespace velorin::screen
