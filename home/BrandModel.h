// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The brand over the camera: the brand settings in force, the overlay that
// BrandOverlay loads, sizes, places and fades, and the placement written back
// into the settings. The faded picture goes to the preview through the
// publish hook. The controller owns it; the brand panel works through it.
//
// Main thread only.

#include <QObject>
#include <functional>
#include <memory>

#include "engine/composition/Layer.h"
#include "home/BrandConfig.h"
#include "home/BrandOverlay.h"
#include "home/Published.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

class BrandModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(velorin::BrandConfigRef brandDataConfig READ brandDataConfig WRITE setBrandDataConfig NOTIFY
                   brandDataConfigChanged)

public:
    using PublishFrame = std::function<void(const media::PixelBufferRef&)>;

    BrandModel(std::shared_ptr<Layer> layer, PublishFrame publishFrame);

    // Reads the brand of the settings again and applies it.
    void loadBrandConfig();
    // Brings the brand element and the published picture in line with
    // brandDataConfig and the stored image.
    void applyBrand();
    void removeBrand();
    const BrandOverlay& brandOverlay() const { return overlay_; }

    VELORIN_PUBLISHED(BrandConfigRef, brandDataConfig, setBrandDataConfig);

Q_SIGNALS:
    void brandDataConfigChanged();

private:
    BrandOverlay overlay_;
    PublishFrame publishFrame_;
};

}  // namespace velorin
