// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

namespace velorin {

class IAdjust;

// Told when a stage enters (add true) or leaves the running chain, on the
// thread that changed the chain and inside the chain's lock; and, by the
// panels, when a running stage's setting changed.
class AdjustChangedDelegate {
public:
    virtual ~AdjustChangedDelegate() = default;
    virtual void adjustChangedWithAdd(bool add, const std::shared_ptr<IAdjust>& adjust) = 0;
    virtual void metadataChangedWithAdjust(const std::shared_ptr<IAdjust>& adjust) = 0;
};

}  // namespace velorin
