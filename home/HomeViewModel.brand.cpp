// SPDX-License-Identifier: GPL-3.0-or-later
// The brand overlay: the brand model holds the settings in force and the
// overlay; the controller gives it the scene's layer and hands its picture to
// the preview's road.
#include "home/HomeViewModel.h"

namespace velorin {

void HomeViewModel::makeBrandModel() {
    // The road is made after the model: the hook looks it up when it publishes.
    brandModel_ = std::make_unique<BrandModel>(layer_, [this](const media::PixelBufferRef& picture) {
        if (road_) publishBrandFrame(picture);
    });
}

}  // namespace velorin
