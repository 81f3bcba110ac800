// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One weakly held delegate that is set on one thread and called on another.

#include <memory>
#include <mutex>

namespace velorin {

template <class Interface>
class WeakDelegate {
public:
    std::shared_ptr<Interface> get() const {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }
    void set(std::weak_ptr<Interface> delegate) {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }
    void reset() { set({}); }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<Interface> delegate_;
};

}  // namespace velorin
