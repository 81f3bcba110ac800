// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/OnlineVideoViewModel.h"

#include "ui/pickers/models/BackgroundAddress.h"

namespace velorin::ui {

// Leaves the work to addAddressBackground, passing a setter through which the field's text can be
// replaced.
bool OnlineVideoViewModel::add() {
    return addAddressBackground(videoUrl(), [this](const QString& text) { setVideoUrl(text); }, BackgroundType::video);
}

}  // namespace velorin::ui
