// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The brand over the camera: the brand settings in force, the overlay that
// BrandOverlay sizes, places and fades, and the placement written back into
// the settings. The faded picture goes to the preview through the publish
// hook. The controller owns it; the brand panel works through it.
//
// The stored file is read and decoded on a queue of the model's own, never
// on the main thread: each apply looks there whether the file is still the
// one whose picture the overlay holds (a logo just imported comes decoded
// already), and decodes it only when it is not; the picture goes to the
// overlay on the main thread and the brand is applied again. Until then the
// overlay stays as it was; nothing waits for the picture. A file that could
// not be decoded is tried again only once it has changed. Looks run one at a
// time; asks made meanwhile end in one more (the latest). When the overlay
// wants its file reduced straight to its size (see BrandOverlay), the look
// decodes the unchanged file once more for it, hands the picture over and
// applies the brand again: a zoom that the kept picture does not divide
// shows fine detail averaged as the file holds it, after a moment.
//
// Main thread, but for the reading and decoding of the file.

#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/composition/Layer.h"
#include "home/BrandConfig.h"
#include "home/BrandOverlay.h"
#include "home/Published.h"
#include "platform/dispatch/Queue.h"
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
    // Times a stored file was read and decoded (an import's picture is none).
    int decodeCount() const { return decodeCount_; }
    // Times it was decoded again to be reduced straight to an overlay size.
    int straightCount() const { return straightCount_; }
    // A look at the stored file is under way.
    bool looking() const { return looking_; }

    VELORIN_PUBLISHED(BrandConfigRef, brandDataConfig, setBrandDataConfig);

Q_SIGNALS:
    void brandDataConfigChanged();

private:
    struct Look;
    // Asks the queue whether the file at `path` is what the overlay holds,
    // and to decode it when it is not; with `straight`, to reduce the file
    // straight to that size when it is.
    using Size = std::array<int, 2>;
    void lookAtFile(const std::string& path, std::optional<Size> straight);
    // Back on the main thread.
    void looked(Look& look);

    BrandOverlay overlay_;
    PublishFrame publishFrame_;
    dispatch::QueueRef files_;
    bool looking_ = false;
    std::optional<std::string> lookAgain_;   // asked for while a look ran
    std::optional<Size> lookAgainStraight_;
    std::optional<std::string> wantedPath_;  // the stored file at the last apply
    // The last file that could not be decoded, as it was then.
    std::string failedPath_;
    std::optional<BrandPicture::Stamp> failedStamp_;
    int decodeCount_ = 0;
    int straightCount_ = 0;
};

}  // namespace velorin
