// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A background job's way back to a QObject on the main thread, held weakly:
// the object cuts the link in its destructor, after which the job's posts are
// dropped; posts already queued go with the object (Qt removes the events of
// a destroyed receiver).

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace velorin::ui {

template <class Target>
class MainThreadLink {
public:
    explicit MainThreadLink(Target* target) : target_(target) {}

    // Called by the target's destructor, before its QObject part goes.
    void cut() {
        std::lock_guard lock(mutex_);
        target_ = nullptr;
    }

    // Queues `work` to run with the target on its thread; false when the
    // target is gone.
    bool post(std::function<void(Target&)> work) {
        std::lock_guard lock(mutex_);
        if (!target_) return false;
        Target* target = target_;
        QMetaObject::invokeMethod(
            target, [target, work = std::move(work)] { work(*target); }, Qt::QueuedConnection);
        return true;
    }

private:
    mutable std::mutex mutex_;
    Target* target_;
};

}  // namespace velorin::ui
