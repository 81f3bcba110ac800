// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

namespace velorin {

class IAdjust;

// Told when a stage enters (add true) or leaves the running chain, in the
// order of the changes, on the thread that applies the change: the caller's
// when no frame was running, else the chain's worker right after its frame.
// It must not block on the main thread. And told, by the panels, when a
// running stage's setting changed.
class AdjustChangedDelegate {
public:
    virtual ~AdjustChangedDelegate() = default;
    virtual void adjustChangedWithAdd(bool add, const std::shared_ptr<IAdjust>& adjust) = 0;
    virtual void metadataChangedWithAdjust(const std::shared_ptr<IAdjust>& adjust) = 0;
};

}  // namespace velorin
