// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/AdjustEngineManager.h"

namespace velorin {

// Counts the holders of one shared segmentation runner under a single lock, so each acquire needs
// exactly one matching relinquish.
AdjustEngineManager& AdjustEngineManager::shared() {
    // Never destroyed: runner workers may still be ending at exit.
    static AdjustEngineManager* const instance = new AdjustEngineManager();
    return *instance;
}

std::shared_ptr<QDDetector> AdjustEngineManager::acquire() {
    std::lock_guard lock(aiLock_);
    if (!qDDetector_) qDDetector_ = QDDetector::create();
    if (aiReferCount_++ == 0) qDDetector_->start();
    return qDDetector_;
}

void AdjustEngineManager::relinquish() {
    std::lock_guard lock(aiLock_);
    aiReferCount_ -= 1;
    // A surplus relinquish brings the count to -1; release sets it back to 0, without which the
    // next acquire would not start its runner.
    if (aiReferCount_ <= 0) release();
}

void AdjustEngineManager::release() {
    aiReferCount_ = 0;
    // Holders may still keep their own reference, so dropping this one alone might not end the
    // runner.
    if (qDDetector_) qDDetector_->stop();
    qDDetector_.reset();
}

std::shared_ptr<QDDetector> AdjustEngineManager::qDDetector() const {
    std::lock_guard lock(aiLock_);
    return qDDetector_;
}

int AdjustEngineManager::aiReferCount() const {
    std::lock_guard lock(aiLock_);
    return aiReferCount_;
}

}  // namespace velorin
