// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chroma-key stage, last in the chain: pixels whose hue lies in the
// label's range become fully transparent, in a new buffer; the input is left
// as it was. A label that is not a hue range, or a frame that cannot be keyed,
// passes on unchanged.

#include <mutex>

#include "engine/color/ChromaKeyCube.h"
#include "engine/adjust/IAdjust.h"

namespace velorin {

class ChromaKeyAdjust final : public IAdjust {
public:
    // Category and action 0, label a new ChromaKeyLabel (0.3...0.4).
    explicit ChromaKeyAdjust(int sequenceID);
    void adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override;
    bool changesItsInput() const override { return false; }

private:
    std::mutex keyMutex_;  // the cube and its pool serve one frame at a time
    ChromaKeyCube key_;
};

}  // namespace velorin
