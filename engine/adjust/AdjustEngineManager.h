// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Owns the one segmentation runner that every AI background effect shares:
// made and started by the first acquire, stopped and dropped when the last
// holder gives it back; a later acquire makes a new one (fresh state,
// quality low until the next metadata change).

#include <memory>
#include <mutex>

#include "engine/ai/QDDetector.h"

namespace velorin {

class AdjustEngineManager {
public:
    // The process-wide instance, made on first use and never freed.
    static AdjustEngineManager& shared();

    // Under aiLock: the runner (made when none exists), one more holder; the
    // runner is started when it had none.
    std::shared_ptr<QDDetector> acquire();
    // Under aiLock: one holder fewer; at 0 or below the runner is released.
    void relinquish();

    std::shared_ptr<QDDetector> qDDetector() const;
    int aiReferCount() const;

private:
    AdjustEngineManager() = default;
    // With aiLock held: count 0, the runner stopped and dropped.
    void release();

    mutable std::mutex aiLock_;
    std::shared_ptr<QDDetector> qDDetector_;
    int aiReferCount_ = 0;
};

}  // namespace velorin
